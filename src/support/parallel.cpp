/*
 * Runs index ranges and per-member tasks on a team whose helper threads live as long as the Team.
 * The caller is member 0; helpers wait in serve. dispatch publishes a job pointer and bumps
 * generation_ under the lock, runs the job itself, then waits until busy_ reaches zero. run and
 * each wrap the caller's function so that only the first exception lands in error_, which dispatch
 * rethrows once all members have finished.
 */
#include "support/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace support::parallel {

std::size_t threads_for(std::size_t n, std::size_t grain) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // n / grain counts whole blocks: n=10 with grain=4 allows 2 threads; n below grain gives 0,
  // raised to 1.
  return std::max<std::size_t>(1, std::min<std::size_t>({n / std::max<std::size_t>(grain, 1), cores, kMaxThreads}));
}

Team::Team(std::size_t wanted) {
  wanted = std::min<std::size_t>(wanted, kMaxThreads);
  helpers_.reserve(wanted > 1 ? wanted - 1 : 0);
  for (std::size_t member = 1; member < wanted; ++member) {
    try {
      helpers_.emplace_back([this, member] { serve(member); });
    } catch (const std::system_error&) {
      // A thread that fails to start ends the loop; size() counts only the helpers that started.
      break;  // the members started so far share the work
    }
  }
}

Team::~Team() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  helpers_.clear();  // joins
}

void Team::serve(std::size_t member) {
  // A changed generation_, not a flag, starts a job, so a spurious wakeup does not run the same
  // job twice.
  std::size_t seen = 0;
  for (;;) {
    const std::function<void(std::size_t)>* job = nullptr;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      // The pointer stays valid: dispatch keeps the job alive until busy_ reaches zero.
      job = job_;
    }
    (*job)(member);
    const std::lock_guard guard(lock_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void Team::dispatch(const std::function<void(std::size_t)>& job) {
  // The job never throws: a failure is kept in error_ by the caller's wrapper.
  {
    const std::lock_guard guard(lock_);
    job_ = &job;
    // busy_ counts helpers only; member 0 runs job(0) below and then waits for them.
    busy_ = helpers_.size();
    ++generation_;
  }
  wake_.notify_all();
  job(0);
  std::unique_lock guard(lock_);
  done_.wait(guard, [&] { return busy_ == 0; });
  job_ = nullptr;
  // exchange clears error_, so the next call does not rethrow it.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void Team::run(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& item) {
  grain = std::max<std::size_t>(grain, 1);
  if (helpers_.empty()) {
    for (std::size_t i = 0; i < n; ++i) item(i, 0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const std::function<void(std::size_t)> job = [&](std::size_t member) {
    for (;;) {
      // fetch_add gives each member its own block start: n=10, grain=4 hands out 0, 4 and 8; 12
      // ends the loop. Results reach the caller through the lock taken when busy_ counts down.
      const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      // After a throw, other members take no new blocks but finish the ones they hold.
      if (begin >= n || failed.load(std::memory_order_relaxed)) return;
      const std::size_t end = std::min(n, begin + grain);
      try {
        for (std::size_t i = begin; i < end; ++i) item(i, member);
      } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        const std::lock_guard guard(lock_);
        if (!error_) error_ = std::current_exception();
        return;
      }
    }
  };
  dispatch(job);
}

void Team::each(const std::function<void(std::size_t)>& task) {
  if (helpers_.empty()) {
    task(0);
    return;
  }
  const std::function<void(std::size_t)> job = [&](std::size_t member) {
    try {
      task(member);
    } catch (...) {
      const std::lock_guard guard(lock_);
      if (!error_) error_ = std::current_exception();
    }
  };
  dispatch(job);
}

void for_each_index(std::size_t n, std::size_t grain, const std::function<void(std::size_t)>& item) {
  Team team(threads_for(n, grain));
  team.run(n, grain, [&](std::size_t i, std::size_t /*member*/) { item(i); });
}

}  // namespace support::parallel
