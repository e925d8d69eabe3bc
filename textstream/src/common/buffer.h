// Buffers for whole texts and files.
//
// The decoders size a buffer for the worst case and fill only what they need,
// so nothing is zeroed up front: untouched pages cost no memory. Large buffers
// are mapped on their own and given back whole when freed. They are not asked
// for transparent huge pages: a huge page needs 2 MiB of contiguous free
// memory, which in a virtual machine is the memory most likely to have been
// handed back to the host, and touching it then costs several times more than
// ordinary pages (measured: 134 MB first touched on 8 threads, 190-250 ms in
// huge pages, 30-60 ms in small ones). The system's own policy still applies.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace textstream::detail {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Where every buffer starts at least. The kernel copies a file's bytes
// several times slower when each store lands 1 to 31 bytes past its load
// within a 4 KiB page (unaliased_writer.h), so a buffer that a file is read
// into starts on a cache line, as does what is read into it at an offset a
// multiple of 64 (block_source.h): 160 MiB read in 4 MiB calls took 15 ms so,
// 110 ms 16 bytes past a page.
inline constexpr std::size_t kBufferAlignment = 64;

// Maps `bytes` (a multiple of kHugePage) on their own, starting at a 2 MiB
// boundary. Nothing here asks for huge pages; the alignment only lets a
// system whose own policy gives them to every mapping (transparent huge pages
// "always") back the buffer with whole ones instead of splitting its ends.
inline void* MapLargeBuffer(std::size_t bytes) {
  void* raw = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = start + bytes + kHugePage - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  return reinterpret_cast<void*>(aligned);
}

template <typename T>
class BufferAllocator {
 public:
  using value_type = T;

  BufferAllocator() = default;
  template <typename U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      return static_cast<T*>(
          ::operator new (bytes, std::align_val_t{kBufferAlignment}));
    }
    return static_cast<T*>(MapLargeBuffer(RoundUp(bytes)));
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      ::operator delete (p, std::align_val_t{kBufferAlignment});
    } else {
      ::munmap(p, RoundUp(bytes));
    }
  }

  // Default-initialise: leaves characters and bytes unset until written.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }

  friend bool operator==(const BufferAllocator&, const BufferAllocator&) {
    return true;
  }

 private:
  static std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
  }
};

using TextBuffer = std::vector<char16_t, BufferAllocator<char16_t>>;
using ByteBuffer = std::vector<unsigned char, BufferAllocator<unsigned char>>;

// Makes the kernel map the pages of [from, to) now, on this thread, in one
// call rather than one fault per page (several times cheaper), so that a big
// text is first touched side by side on every worker. Only pages that start
// in the range are asked for: the range is free space, but the page it
// starts in may hold text already.
template <typename T>
void PrefaultFreeSpace(T* from, T* to) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first =
      (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(to) + kPage - 1) & ~(kPage - 1);
  if (first >= end) return;
  if (::madvise(reinterpret_cast<void*>(first), end - first,
                MADV_POPULATE_WRITE) == 0)
    return;
  // An older kernel: touch each page.
  for (std::uintptr_t at = first; at < reinterpret_cast<std::uintptr_t>(to);
       at += kPage) {
    *reinterpret_cast<volatile unsigned char*>(at) = 0;
  }
}

}  // namespace textstream::detail
