// Growable buffers that do not zero what they are about to overwrite: the
// decoders size a buffer for the worst case and fill only what they need, and
// untouched pages then cost no memory.
#pragma once

#include <memory>
#include <vector>

namespace textstream::detail {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using TextBuffer = std::vector<char16_t, DefaultInitAllocator<char16_t>>;
using ByteBuffer = std::vector<unsigned char, DefaultInitAllocator<unsigned char>>;

}  // namespace textstream::detail
