/*
 * Checks support::parallel. for_each_index must run each index exactly once for any size and
 * grain, stay on the calling thread for small inputs, and rethrow a task's exception only after
 * all workers have stopped. A Team keeps one fixed set of threads across run and each calls,
 * numbers its members from 0 with member 0 on the caller's thread, and can still be used after a
 * job has thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/parallel.hpp"

namespace {

namespace parallel = support::parallel;

TEST(Parallel, EveryIndexRunsExactlyOnce) {
  const struct {
    std::size_t n;
    std::size_t grain;
  } rows[] = {{0, 4}, {1, 4}, {7, 4}, {8, 4}, {9, 4}, {1000, 1}, {10007, 64}, {5, 0}};
  for (const auto& row : rows) {
    // The counters are atomic because tasks can run on several threads at once.
    const auto runs = std::make_unique<std::atomic<int>[]>(row.n);
    parallel::for_each_index(row.n, row.grain, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < row.n; ++i) {
      ASSERT_EQ(runs[i].load(), 1) << "n " << row.n << ", grain " << row.grain << ", index " << i;
    }
  }
}

TEST(Parallel, LessThanTwoBlocksRunInOrderOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  // order is filled without a lock, which only works because every call must happen on the
  // caller's thread.
  std::vector<std::size_t> order;
  parallel::for_each_index(7, 4, [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Parallel, AThrownExceptionReachesTheCallerAfterEveryThreadStops) {
  // The throwing index is the first item, one inside the first block, or the last item.
  for (const std::size_t thrower : {std::size_t{0}, std::size_t{3}, std::size_t{4999}}) {
    std::atomic<int> running{0};
    const auto runs = std::make_unique<std::atomic<int>[]>(5000);
    EXPECT_THROW(parallel::for_each_index(5000, 16,
                                          [&](std::size_t i) {
                                            // running counts calls still in progress; the throwing
                                            // item decrements it before it throws so the count
                                            // stays balanced.
                                            running.fetch_add(1);
                                            runs[i].fetch_add(1);
                                            if (i == thrower) {
                                              running.fetch_sub(1);
                                              throw std::runtime_error("item failed");
                                            }
                                            running.fetch_sub(1);
                                          }),
                 std::runtime_error)
        << "thrower " << thrower;
    // Nothing still runs once the call has returned, and no item ran twice.
    EXPECT_EQ(running.load(), 0);
    // Items after the failure may be skipped, so each count must be at most 1, not exactly 1.
    for (std::size_t i = 0; i < 5000; ++i) ASSERT_LE(runs[i].load(), 1) << i;
    EXPECT_EQ(runs[thrower].load(), 1);
  }
}

TEST(Parallel, ATeamRunsOneJobAfterAnotherWithTheSameMembers) {
  // wanted 0 must still give one member, and 64 checks the clamp at kMaxThreads.
  for (const std::size_t wanted : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
    parallel::Team team(wanted);
    ASSERT_GE(team.size(), 1u);
    ASSERT_LE(team.size(), std::max<std::size_t>(1, std::min<std::size_t>(wanted, parallel::kMaxThreads)));
    // Which thread each member is, as each() finds it, holds for every run.
    std::vector<std::thread::id> thread_of(team.size());
    // Each member records its own thread, and member 0 must be the caller.
    team.each([&](std::size_t member) { thread_of[member] = std::this_thread::get_id(); });
    EXPECT_EQ(thread_of[0], std::this_thread::get_id());
    for (int job = 0; job < 20; ++job) {
      const std::size_t n = 1000 + static_cast<std::size_t>(job);
      const auto runs = std::make_unique<std::atomic<int>[]>(n);
      std::atomic<int> strangers{0};
      team.run(n, 7, [&](std::size_t i, std::size_t member) {
        runs[i].fetch_add(1);
        // A call is counted as a stranger when its member index is out of range or it runs on a
        // thread other than the one that member used in each().
        if (member >= team.size() || thread_of[member] != std::this_thread::get_id()) strangers.fetch_add(1);
      });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << "job " << job << ", index " << i;
      EXPECT_EQ(strangers.load(), 0) << "job " << job;
    }
    // A failed job leaves the team ready for the next one.
    EXPECT_THROW(team.each([](std::size_t member) {
      if (member == 0) throw std::runtime_error("member failed");
    }),
                 std::runtime_error);
    std::atomic<std::size_t> members{0};
    // After the throw, each() must reach every member once again.
    team.each([&](std::size_t) { members.fetch_add(1); });
    EXPECT_EQ(members.load(), team.size());
  }
}

}  // namespace
