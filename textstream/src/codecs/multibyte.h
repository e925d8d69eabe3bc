// The skeleton of the ASCII-compatible multi-byte charsets (Shift_JIS,
// EUC-JP): ASCII runs a vector at a time, the charset's common characters a
// table lookup each, and whatever is left to the charset's own rules for
// one character. With AVX2 the runs of both go in steps whose work does not
// depend on their lengths (multibyte_blocks.h; written, where they mix,
// multibyte_encode_steps.h), and the loop here takes the last bytes. A charset
// gives its rules as a class:
//
//   // Decodes the character at `in` (not ASCII) into `out`; returns its
//   // length in bytes, 0 when the bytes are malformed.
//   static std::size_t DecodeOne(const unsigned char* in,
//                                const unsigned char* end, char16_t& out);
//   // Writes `c` (a BMP character, not a surrogate, not ASCII); returns
//   // the number of bytes, 0 when the charset has no code for it.
//   static std::size_t EncodeOne(char32_t c, unsigned char* out);
//   static const PairTables& Tables();
#pragma once

#include <cstring>
#include <memory>
#include <optional>

#include "codecs/codec.h"
#include "codecs/pair_tables.h"
#include "codecs/simd/ascii.h"
#include "codecs/simd/multibyte_blocks.h"
#include "codecs/simd/multibyte_encode_steps.h"
#include "common/unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA {

inline std::size_t PutByte(char32_t byte, unsigned char* out) {
  out[0] = static_cast<unsigned char>(byte);
  return 1;
}

// Writes a table's two bytes, lead byte high; nothing for a 0 entry.
inline std::size_t PutTwoBytes(std::uint16_t bytes, unsigned char* out) {
  if (bytes == 0) return 0;
  out[0] = static_cast<unsigned char>(bytes >> 8);
  out[1] = static_cast<unsigned char>(bytes);
  return 2;
}

// Fills `tables` by asking the rules about every two-byte sequence and
// every BMP character.
template <typename Rules>
void BuildPairTables(PairTables& tables) {
  for (unsigned index = 0; index < 0x10000; ++index) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(index >> 8),
                                    static_cast<unsigned char>(index)};
    char16_t c = 0;
    tables.decode[index] =
        bytes[0] >= 0x80 && Rules::DecodeOne(bytes, bytes + 2, c) == 2 ? c : 0;
    tables.decode_as_loaded[bytes[0] | bytes[1] << 8] = tables.decode[index];

    unsigned char out[4] = {};
    const std::size_t length =
        index >= 0x80 && !IsSurrogate(index) ? Rules::EncodeOne(index, out) : 0;
    tables.encode[index] =
        static_cast<std::uint16_t>(length == 1   ? out[0]
                                   : length == 2 ? out[0] << 8 | out[1]
                                                 : 0);
  }
}

// Decodes the one character at `in`, moving both pointers on; false when it
// is malformed.
template <typename Rules>
inline bool DecodeCharacter(const unsigned char*& in, const unsigned char* end,
                            char16_t*& out, const char16_t* pairs) {
  if (*in < 0x80) {
    *out++ = *in++;
    return true;
  }
  if (end - in >= 2) {
    if (const char16_t c = pairs[PairIndex(in)]; c != 0) {
      *out++ = c;
      in += 2;
      return true;
    }
  }
  const std::size_t length = Rules::DecodeOne(in, end, *out);
  if (length == 0) return false;
  ++out;
  in += length;
  return true;
}

template <typename Rules>
DecodeResult DecodeMultiByte(const unsigned char* in, std::size_t size,
                             char16_t* out) {
  const char16_t* const pairs = Rules::Tables().decode;
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
#if defined(__AVX2__)
  const auto one_character = [end, pairs](const unsigned char*& at,
                                          char16_t*& to) {
    return DecodeCharacter<Rules>(at, end, to, pairs);
  };
  if (!DecodeSteps<Rules>(in, end, out, Rules::Tables().decode_as_loaded,
                          one_character)) {
    return {static_cast<std::size_t>(out - out_begin),
            static_cast<std::size_t>(in - begin)};
  }
#endif
  while (in != end) {
    WidenAsciiRun(in, end, out);
    for (; end - in >= 2; in += 2) {
      const char16_t c = pairs[PairIndex(in)];
      if (c == 0) break;
      *out++ = c;
    }
    if (in == end) break;
    if (!DecodeCharacter<Rules>(in, end, out, pairs)) break;
  }
  DecodeResult result{static_cast<std::size_t>(out - out_begin), std::nullopt};
  if (in != end) result.error_offset = static_cast<std::size_t>(in - begin);
  return result;
}

// Writes one entry of PairTables::encode: a lone byte, or two with the lead
// first. The second byte is written either way; a lone byte's is
// overwritten by what follows (the output has room for it).
inline void PutTableBytes(std::uint16_t bytes, unsigned char*& out) {
  const bool two = bytes > 0xFF;
  const std::uint16_t in_order = two ? __builtin_bswap16(bytes) : bytes;
  std::memcpy(out, &in_order, 2);
  out += 1 + two;
}

template <typename Rules>
class MultiByteEncoder final : public Encoder {
 public:
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const std::uint16_t* const table = Rules::Tables().encode;
    const char16_t* in = chunk.data();
    const char16_t* const end = in + chunk.size();
    while (in != end) {
      NarrowAsciiRun(in, end, out);
#if defined(__AVX2__)
      EncodeMixedSteps(in, end, out, table);
#endif
      for (; in != end; ++in) {
        const std::uint16_t bytes = table[*in];
        if (bytes == 0) break;
        PutTableBytes(bytes, out);
      }
      if (in == end) break;
      if (*in < 0x80) continue;
      const std::size_t length =
          IsSurrogate(*in) ? 0 : Rules::EncodeOne(*in, out);
      if (length == 0) {
        return Unencodable{static_cast<std::size_t>(in - chunk.data()),
                           CodePointAt(in, end)};
      }
      out += length;
      ++in;
    }
    return std::nullopt;
  }
};

template <typename Rules>
std::unique_ptr<Encoder> MakeMultiByteEncoder() {
  return std::make_unique<MultiByteEncoder<Rules>>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
