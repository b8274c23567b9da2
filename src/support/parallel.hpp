#pragma once

// Work split across a few threads of this call. Nothing outlives the call:
// the threads are started for it and joined before it returns.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace support::parallel {

// At most this many threads work on one call, the calling one included.
inline constexpr unsigned kMaxThreads = 4;

// The number of threads worth starting for n items handed out in blocks of
// `grain`: one per whole block, at most kMaxThreads and the machine's cores.
std::size_t threads_for(std::size_t n, std::size_t grain);

// The calling thread and the helpers started with the team, which wait for
// work until the team goes. Each member keeps its index (the calling thread
// is member 0), so what one member made in one run it can free again in
// another: the general allocator takes a block back fastest on the thread
// that made it, while threads freeing each other's blocks wait on each other.
class Team {
 public:
  // Up to `wanted` members in all; fewer where no more threads can be started.
  explicit Team(std::size_t wanted);
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  std::size_t size() const { return helpers_.size() + 1; }

  // Calls item(i, member) once for every i in [0, n), handing out blocks of
  // `grain` to whichever member is free. Items must not depend on one another
  // nor on their order. The first exception an item throws is rethrown here
  // once every member has stopped; items not yet begun by then are skipped.
  void run(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& item);

  // Calls task(member) once on every member, as run() does.
  void each(const std::function<void(std::size_t)>& task);

 private:
  void serve(std::size_t member);
  // Runs job(member) on every member and waits for all of them.
  void dispatch(const std::function<void(std::size_t)>& job);

  std::vector<std::jthread> helpers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t generation_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

// out[i] = make(i) for every i in [0, n): on the team when there is one,
// else on the calling thread in order.
template <class T, class Make>
std::vector<T> map_indices(Team* team, std::size_t n, std::size_t grain, Make&& make) {
  // Elements of a vector<bool> share bytes, so members could not write them apart.
  static_assert(!std::is_same_v<T, bool>);
  std::vector<T> out(n);
  if (team == nullptr) {
    for (std::size_t i = 0; i < n; ++i) out[i] = make(i);
  } else {
    team->run(n, grain, [&](std::size_t i, std::size_t /*member*/) { out[i] = make(i); });
  }
  return out;
}

// Calls item(i) once for every i in [0, n) on a team of threads_for(n,
// grain) members; with fewer than two blocks, or where no thread can be
// started, everything runs on the calling thread in order. Otherwise as
// Team::run.
void for_each_index(std::size_t n, std::size_t grain, const std::function<void(std::size_t)>& item);

}  // namespace support::parallel
