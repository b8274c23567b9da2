#include <gtest/gtest.h>

#include <chrono>

#include "bm25_cohesion/chunker.hpp"

namespace {

using namespace bm25_cohesion::chunker;

TEST(Bm25Split, SavitzkyGolayDerivatives) {
  // With w = 5, p = 3 the filters are (1, -8, 0, 8, -1) / 12 and (2, -1, -2, -1, 2) / 7.
  const std::vector<double> impulse = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  const auto d1 = savgol_derivative(impulse, 5, 3, 1);
  const auto d2 = savgol_derivative(impulse, 5, 3, 2);
  ASSERT_TRUE(d1 && d2);
  const double first[] = {0, 0, -1.0 / 12, 8.0 / 12, 0, -8.0 / 12, 1.0 / 12, 0, 0};
  const double second[] = {0, 0, 2.0 / 7, -1.0 / 7, -2.0 / 7, -1.0 / 7, 2.0 / 7, 0, 0};
  for (std::size_t i = 0; i < impulse.size(); ++i) {
    EXPECT_NEAR((*d1)[i], first[i], 1e-12) << i;
    EXPECT_NEAR((*d2)[i], second[i], 1e-12) << i;
  }
  // A rising line has slope 1 inside; a parabola x² has second derivative 2.
  std::vector<double> line, parabola;
  for (int x = 0; x < 11; ++x) {
    line.push_back(x);
    parabola.push_back(x * x);
  }
  const auto slope = savgol_derivative(line, 7, 2, 1);
  const auto curvature = savgol_derivative(parabola, 7, 3, 2);
  for (std::size_t i = 3; i < 8; ++i) {
    EXPECT_NEAR((*slope)[i], 1.0, 1e-9);
    EXPECT_NEAR((*curvature)[i], 2.0, 1e-9);
  }
  // Order 1 cannot have a second derivative: all zeros.
  EXPECT_EQ(*savgol_derivative(line, 5, 1, 2), std::vector<double>(11, 0.0));
  // Reflection at the edges, without repeating the end sample: [3, 1, 0] reads 1 before and after.
  EXPECT_NEAR((*savgol_derivative(std::vector<double>{0, 1, 3}, 3, 2, 1))[0], 0.0, 1e-12);
}

TEST(Bm25Split, FilterRefusals) {
  const std::vector<double> curve = {1, 0.5, 0, 0.5, 1};
  EXPECT_FALSE(savgol_derivative({}, 5, 3, 1));
  EXPECT_FALSE(savgol_derivative(curve, 4, 3, 1));
  EXPECT_FALSE(savgol_derivative(curve, 5, 5, 1));
  EXPECT_FALSE(find_cohesion_minima(curve, 4, 3, 0.2));
  EXPECT_FALSE(find_cohesion_minima(curve, 5, 5, 0.2));
  // An empty curve has empty, not absent, minima.
  const auto none = find_cohesion_minima({}, 4, 3, 0.2);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->positions.empty());
}

// A window longer than the curve would need one coefficient per window
// position; it is refused at once instead of allocating them.
TEST(Bm25Split, OversizedWindowOrOrderIsRefusedCheaply) {
  const std::vector<double> curve = {1, 0.5, 0, 0.5, 1};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(find_cohesion_minima(curve, UINT64_MAX, 3, 0.2));
  EXPECT_FALSE(find_cohesion_minima(curve, (UINT64_MAX >> 1) | 1, UINT64_MAX - 7, 0.2));
  EXPECT_FALSE(find_cohesion_minima(curve, 7, 3, 0.2));
  // An order whose power sums overflow a double, with a window the curve can hold.
  std::vector<double> long_curve(3001);
  for (std::size_t i = 0; i < long_curve.size(); ++i) long_curve[i] = (i % 10) / 10.0;
  EXPECT_FALSE(find_cohesion_minima(long_curve, 3001, 3000, 0.2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Bm25Split, MinimaExamples) {
  struct Row {
    std::vector<double> curve;
    std::uint64_t window, order;
    std::vector<std::uint64_t> positions;
  };
  const Row rows[] = {
      {{1, 0.5, 0, 0.5, 1}, 5, 3, {2}},
      {{1.0, 0.6, 0.2, 0.6, 1.0, 0.7, 0.4, 0.7, 1.0}, 5, 3, {2, 6}},
      {{1, 0.5, 0, 0.5, 1}, 1, 0, {}},  // derivatives all 0
      {{0, 0.5, 1, 0.5, 0}, 5, 3, {0, 4}},  // the middle maximum is none; the ends are, by reflection
  };
  for (const Row& r : rows) {
    const auto m = find_cohesion_minima(r.curve, r.window, r.order, 0.2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->positions, r.positions);
    for (std::size_t i = 0; i < m->positions.size(); ++i) EXPECT_EQ(m->values[i], r.curve[m->positions[i]]);
  }
  const std::vector<double> curve = {1, 0.5, 0, 0.5, 1};
  const auto d1 = *savgol_derivative(curve, 5, 3, 1);
  const auto d2 = *savgol_derivative(curve, 5, 3, 2);
  EXPECT_NEAR(d1[2], 0.0, 1e-15);
  EXPECT_NEAR(d2[2], 3.0 / 7, 1e-15);
  EXPECT_NEAR(d1[0], 0.0, 1e-15);
  EXPECT_LT(d2[0], 0.0);
  EXPECT_NEAR(d1[1], -2.0 / 3, 1e-15);
  EXPECT_NEAR(d1[3], 2.0 / 3, 1e-15);
}

// Rounding leaves second derivatives like 6.7e-16 on a flat curve for several
// filters (5/4, 7/5, 9/6, ...), which would make every point a minimum.
TEST(Bm25Split, FlatCurveHasNoMinimaWhateverTheFilter) {
  const std::vector<double> flat(40, 0.5);
  for (std::uint64_t w = 1; w <= 21; w += 2) {
    for (std::uint64_t p = 0; p < w; ++p) {
      const auto m = find_cohesion_minima(flat, w, p, 0.9);
      if (m) {
        EXPECT_TRUE(m->positions.empty()) << w << "/" << p;
      }
    }
  }
  const auto m = find_cohesion_minima(std::vector<double>(7, 0.5), 5, 4, 0.9);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->positions.empty());
}

TEST(Bm25Split, QuantileCutAndSpacing) {
  struct Row {
    std::vector<std::uint64_t> positions;
    std::vector<double> values;
    double q;
    std::uint64_t distance;
    std::vector<std::uint64_t> points;
  };
  const Row rows[] = {
      {{2, 6}, {0.2, 0.4}, 0.8, 1, {2}},
      {{1, 3, 5, 9}, {0.1, 0.5, 0.3, 0.9}, 0.8, 1, {1, 3, 5}},
      {{1, 3, 5, 9}, {0.1, 0.5, 0.3, 0.9}, 0.8, 3, {1, 5}},
      {{4}, {0.7}, 0.0, 1, {4}},           // a single minimum is its own cut-off
      {{}, {}, 0.5, 1, {}},
      // pos lands on an index: the cut-off is that value exactly, and "at most" keeps it.
      {{0, 1, 2}, {0.3, 0.1, 0.2}, 0.5, 1, {1, 2}},
      {{0, 1, 2}, {0.3, 0.1, 0.1}, 0.0, 1, {1, 2}},
      // last + D saturates: nothing after the first is close enough to wrap around.
      {{1, 3, 5}, {0.1, 0.1, 0.1}, 0.5, UINT64_MAX, {1}},
      {{5, 6}, {0.1, 0.1}, 0.5, 0, {5, 6}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.values));
    EXPECT_EQ(select_split_points(r.positions, r.values, r.q, r.distance), r.points);
  }
}

}  // namespace
