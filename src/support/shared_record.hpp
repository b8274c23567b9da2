#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace support {

// One process-wide record behind a reader-writer lock. Constant-initialised,
// created with T's defaults on first use and never destroyed, so it is safe to
// use from any thread and from static initialisers or exit handlers.
template <class T>
class SharedRecord {
 public:
  constexpr SharedRecord() = default;
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  // A whole, independent copy taken under the read lock.
  T snapshot() const {
    Slot& s = slot();
    std::shared_lock lock(s.mutex);
    return s.value;
  }

  // Replaces the whole record under the write lock; the old one is released
  // after the lock is dropped.
  void replace(T value) const {
    Slot& s = slot();
    {
      std::unique_lock lock(s.mutex);
      std::swap(s.value, value);
    }
  }

 private:
  struct Slot {
    std::shared_mutex mutex;
    T value{};
  };

  Slot& slot() const {
    std::call_once(once_, [this] { slot_ = new Slot(); });
    return *slot_;
  }

  mutable std::once_flag once_;
  mutable Slot* slot_ = nullptr;
};

}  // namespace support
