// UTF-8 encoding, with a leading byte-order mark: the kernels' runs
// (utf8_kernels.h) and a character at a time between them
// (utf8_characters.h), which stops at a lone surrogate.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "codecs/codec.h"
#include "codecs/simd/ascii.h"
#include "codecs/utf8_characters.h"
#include "codecs/utf8_kernels.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

// Encodes [in, end) at `out`, the kernel's runs and a character at a time
// between them, as the decoder does; false at a lone surrogate, with `in`
// at it. `out` is kept in a register: for all the compiler knows, a byte
// stored could be part of the pointer itself, which it would then read
// again every time.
#if defined(__AVX512BW__)
bool EncodeCharacters(const char16_t*& in, const char16_t* end,
                      unsigned char*& out_at, char32_t& lone) {
  unsigned char* out = out_at;
  while (in != end) {
    utf8_kernels::EncodeUtf8Blocks(in, end, out);
    const char16_t* const until =
        in + std::min<std::ptrdiff_t>(end - in, utf8_kernels::kEncodeUnits);
    while (in < until) {
      if (const auto bad = utf8::EncodeCharacter(in, end, out)) {
        lone = *bad;
        out_at = out;
        return false;
      }
    }
  }
  out_at = out;
  return true;
}
#else
bool EncodeCharacters(const char16_t*& in, const char16_t* end,
                      unsigned char*& out_at, char32_t& lone) {
  unsigned char* out = out_at;
  while (in != end) {
    NarrowAsciiRun(in, end, out);
    utf8_kernels::EncodeMixedRun(in, end, out);
    // Japanese text is mostly three-byte forms in a row.
    for (; in != end && *in >= 0x800 && (*in & 0xF800) != 0xD800; ++in) {
      *out++ = static_cast<unsigned char>(0xE0 | *in >> 12);
      *out++ = static_cast<unsigned char>(0x80 | (*in >> 6 & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (*in & 0x3F));
    }
    if (in == end) break;
    if (const auto bad = utf8::EncodeCharacter(in, end, out)) {
      lone = *bad;
      out_at = out;
      return false;
    }
  }
  out_at = out;
  return true;
}
#endif

class Utf8Encoder final : public Encoder {
 public:
  std::size_t Prefix(unsigned char* out) override {
    out[0] = 0xEF;
    out[1] = 0xBB;
    out[2] = 0xBF;
    return 3;
  }

  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const char16_t* in = chunk.data();
    char32_t lone = 0;
    if (EncodeCharacters(in, in + chunk.size(), out, lone)) return std::nullopt;
    return Unencodable{static_cast<std::size_t>(in - chunk.data()), lone};
  }
};

}  // namespace

std::unique_ptr<Encoder> MakeUtf8Encoder() {
  return std::make_unique<Utf8Encoder>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
