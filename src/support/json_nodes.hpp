#pragma once

// Where a JsonValue keeps the part it points to (the string, array or object
// of a value of those kinds): blocks of one size, kept per thread for reuse
// once freed, up to a bound. Values are made and dropped by the hundred
// thousand in one call; a block off the list costs a few instructions where
// the general allocator costs tens, and keeps it from merging its small free
// blocks over and over.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace support::json {

class NodeBlocks {
 public:
  static constexpr std::size_t kSize = 32;

  static void* take() {
    if (kPooled && !dead_) {
      NodeBlocks& blocks = mine();
      if (blocks.free_ != nullptr) {
        Free* block = blocks.free_;
        blocks.free_ = block->next;
        --blocks.count_;
        return block;
      }
    }
    return ::operator new(kSize);
  }

  static void give(void* block) {
    if (kPooled && !dead_) {
      NodeBlocks& blocks = mine();
      if (blocks.count_ < kKept) {
        blocks.free_ = new (block) Free{blocks.free_};
        ++blocks.count_;
        return;
      }
    }
    ::operator delete(block, kSize);
  }

  NodeBlocks() = default;
  NodeBlocks(const NodeBlocks&) = delete;
  NodeBlocks& operator=(const NodeBlocks&) = delete;
  ~NodeBlocks() {
    dead_ = true;
    while (free_ != nullptr) {
      Free* next = free_->next;
      ::operator delete(free_, kSize);
      free_ = next;
    }
  }

 private:
  struct Free {
    Free* next;
  };
  // At most 2 MB kept per thread.
  static constexpr std::size_t kKept = std::size_t{1} << 16;
  // Under the address sanitizer every block goes back at once, so a use after
  // free is still caught.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif

  static NodeBlocks& mine() {
    thread_local NodeBlocks blocks;
    return blocks;
  }

  // Set once the thread's list is gone: values that outlive it (statics
  // destroyed after it) go straight back to the general allocator.
  static inline thread_local bool dead_ = false;

  Free* free_ = nullptr;
  std::size_t count_ = 0;
};

// The allocator JsonValue makes its parts with: single objects that fit a
// block come from NodeBlocks, anything else from the general allocator.
template <class T>
struct NodeAllocator {
  using value_type = T;

  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>& /*other*/) {}  // NOLINT

  T* allocate(std::size_t n) {
    if (fits(n)) return static_cast<T*>(NodeBlocks::take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (fits(n)) {
      NodeBlocks::give(p);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }

  friend bool operator==(const NodeAllocator&, const NodeAllocator&) { return true; }

 private:
  static constexpr bool fits(std::size_t n) {
    return n == 1 && sizeof(T) <= NodeBlocks::kSize && alignof(T) <= alignof(std::max_align_t);
  }
};

// JsonValue's arrays stay plain std::vectors of JsonValue.
template <class U, class... Ignored>
using PlainVector = std::vector<U>;

}  // namespace support::json
