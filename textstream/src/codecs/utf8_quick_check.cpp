// UTF-8's quick check (vector builds only): the kernel's validation of
// whole blocks, which vouches for bytes without decoding them, up to the
// last form the bytes hold whole.
#include <cstddef>

#include "codecs/codec.h"
#include "codecs/utf8_kernels.h"

#if defined(__AVX2__)
namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

// The bytes before a form that the end of `in` cuts short.
std::size_t WholeForms(const unsigned char* in, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = in[size - back];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return byte >= 0xC0 && length > back ? size - back : size;
  }
  return size;
}

}  // namespace

std::size_t QuickCheckUtf8(const unsigned char* in, std::size_t size,
                           DecodeState& state, std::size_t& units) {
  std::size_t mark = 0;
  if (state.at_start) {
    if (size < 3) return 0;
    if (in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) mark = 1;
  }
  size = WholeForms(in, size);
  std::size_t found = 0;
  if (!utf8_kernels::CheckUtf8(in, size, found)) return 0;
  units += found - mark;
  return size;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
#endif
