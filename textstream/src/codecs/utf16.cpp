// UTF-16 in either byte order, with its byte-order mark. Only well-formed
// text passes: an odd byte count or an unpaired surrogate is malformed.
#include <bit>

#include "codecs/codec.h"
#include "codecs/simd/byte_vectors.h"
#include "common/unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

template <std::endian kOrder>
char16_t Unit(const unsigned char* p) {
  // Building the value from single bytes works at any address and on any host; in little-endian
  // order the bytes 3D D8 give 0xD83D.
  if constexpr (kOrder == std::endian::little) {
    return static_cast<char16_t>(p[0] | p[1] << 8);
  } else {
    return static_cast<char16_t>(p[0] << 8 | p[1]);
  }
}

// Moves the caller's `out` on by two bytes, so calls in a row lay down consecutive units.
template <std::endian kOrder>
void PutUnit(char16_t u, unsigned char*& out) {
  if constexpr (kOrder == std::endian::little) {
    *out++ = static_cast<unsigned char>(u);
    *out++ = static_cast<unsigned char>(u >> 8);
  } else {
    *out++ = static_cast<unsigned char>(u >> 8);
    *out++ = static_cast<unsigned char>(u);
  }
}

#if defined(TEXTSTREAM_BYTE_VECTORS)
// Whether any unit of `units` is a surrogate.
inline bool AnySurrogate(Units units) {
  // The mask keeps the top five bits, which are 11011 for exactly D800..DFFF: 0xDE00 becomes
  // 0xD800 and matches, while 0xE000 stays 0xE000 and does not.
  return Any((units & Units::Splat(0xF800)) == Units::Splat(0xD800));
}
#endif

// Copies units while none is a surrogate, a vector at a time, swapping the
// bytes of each when `kSwap`. The surrogate test is on the unit's value: the
// input when `kInputNative` (encoding), the swapped form otherwise
// (decoding). Returns how many units it copied.
template <bool kSwap, bool kInputNative>
std::size_t CopyNonSurrogates(const unsigned char* in, std::size_t units,
                              unsigned char* out) {
  std::size_t done = 0;
#if defined(TEXTSTREAM_BYTE_VECTORS)
  constexpr std::size_t kStep = Units::kCount;
  for (; done + kStep <= units; done += kStep) {
    const Units raw = Units::LoadBytes(in + 2 * done);
    const Units swapped = kSwap ? SwapBytes(raw) : raw;
    // Leaves before the store, so nothing of a vector holding a surrogate is written here; the
    // scalar loop below then copies the units in front of that surrogate.
    if (AnySurrogate(kInputNative ? raw : swapped)) break;
    StoreBytes(swapped, out + 2 * done);
  }
#endif
  for (; done < units; ++done) {
    const unsigned char a = in[2 * done];
    const unsigned char b = in[2 * done + 1];
    const bool value_swapped = kSwap && !kInputNative;
    // Picks the byte holding the top bits of the unit's value. On a little-endian host that is `b`
    // for native input, even when the output is swapped, but `a` when big-endian input is being
    // decoded.
    const unsigned char high =
        (std::endian::native == std::endian::little) != value_swapped ? b : a;
    if ((high & 0xF8) == 0xD8) break;
    out[2 * done] = kSwap ? b : a;
    out[2 * done + 1] = kSwap ? a : b;
  }
  return done;
}

// How many of the leading units are not surrogates, a vector at a time.
std::size_t CountNonSurrogates(const char16_t* units, std::size_t size) {
  std::size_t done = 0;
#if defined(TEXTSTREAM_BYTE_VECTORS)
  constexpr std::size_t kStep = Units::kCount;
  for (; done + kStep <= size; done += kStep) {
    // The vector test says only that a surrogate is somewhere among these units; the scalar loop
    // finds its exact place.
    if (AnySurrogate(Units::Load(units + done))) break;
  }
#endif
  while (done < size && (units[done] & 0xF800) != 0xD800) ++done;
  return done;
}

// Whether units in memory order need swapping to become kOrder bytes.
template <std::endian kOrder>
constexpr bool kSwapFor = kOrder != std::endian::native;

// Alternates between bulk copies and single surrogate pairs. Error offsets are in bytes from `in`,
// counting a skipped mark, and the result's length counts the units written before the error.
// `out` needs room for size / 2 units.
template <std::endian kOrder>
DecodeResult DecodeUtf16(const unsigned char* in, std::size_t size,
                         char16_t* out, DecodeState& state) {
  char16_t* const out_begin = out;
  std::size_t i =
      state.at_start && size >= 2 && Unit<kOrder>(in) == 0xFEFF ? 2 : 0;
  auto fail = [&](std::size_t at) {
    return DecodeResult{static_cast<std::size_t>(out - out_begin), at};
  };
  // Written as `i + 1 < size` because `size - 1` would wrap around for empty input.
  while (i + 1 < size) {
    // Writing the units through a byte pointer is allowed by the aliasing rules, and the halved
    // count leaves out an odd last byte.
    const std::size_t run = CopyNonSurrogates<kSwapFor<kOrder>, false>(
        in + i, (size - i) / 2, reinterpret_cast<unsigned char*>(out));
    out += run;
    i += 2 * run;
    // The run may have used up every whole unit, and reading another would pass the end.
    if (i + 1 >= size) break;
    const char16_t u = Unit<kOrder>(in + i);
    if (IsLowSurrogate(u)) return fail(i);
    if (IsHighSurrogate(u)) {
      // A pair needs four bytes: with size 6 and a high surrogate at 4, 4 + 3 >= 6 fails at offset
      // 4. A pair split between two calls is therefore an error at its first half.
      if (i + 3 >= size || !IsLowSurrogate(Unit<kOrder>(in + i + 2)))
        return fail(i);
      *out++ = u;
      *out++ = Unit<kOrder>(in + i + 2);
      i += 4;
      continue;
    }
    *out++ = u;
    i += 2;
  }
  if (i != size) return fail(i);  // a lone trailing byte
  return DecodeResult{static_cast<std::size_t>(out - out_begin), std::nullopt};
}

template <std::endian kOrder>
class Utf16Encoder final : public Encoder {
 public:
  // `out` is passed by value here, so the caller's pointer moves only by what the caller adds from
  // the returned count; Encode moves it itself.
  std::size_t Prefix(unsigned char* out) override {
    PutUnit<kOrder>(0xFEFF, out);
    return 2;
  }

  // Nothing is kept between calls, so a high surrogate ending a chunk is reported even if its low
  // half begins the next one. On failure `out` stands just past the bytes of the units before the
  // bad one.
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const std::size_t run = CopyNonSurrogates<kSwapFor<kOrder>, true>(
          reinterpret_cast<const unsigned char*>(chunk.data() + i),
          chunk.size() - i, out);
      out += 2 * run;
      i += run;
      if (i == chunk.size()) break;
      const char16_t u = chunk[i];
      if (IsHighSurrogate(u) && i + 1 < chunk.size() &&
          IsLowSurrogate(chunk[i + 1])) {
        PutUnit<kOrder>(u, out);
        // The increment here takes the low half, and the loop's own takes the high half.
        PutUnit<kOrder>(chunk[++i], out);
      } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
        // The position is an index in units within this chunk, not a byte offset.
        return Unencodable{i, u};
      } else {
        PutUnit<kOrder>(u, out);
      }
    }
    return std::nullopt;
  }
};

// A piece may start at any unit but the second half of a pair.
template <std::endian kOrder>
std::optional<std::size_t> CutUtf16Bytes(const unsigned char* bytes,
                                         std::size_t from, std::size_t limit) {
  // Clearing the low bit puts the search on a unit boundary, counted from `bytes`, so the answer
  // can be one less than `from`: 7 starts at 6, and if a low surrogate is there, 8 is tried next.
  // The unit looked at must lie wholly below `limit`.
  for (std::size_t at = from & ~std::size_t{1}; at + 2 <= limit; at += 2) {
    if (!IsLowSurrogate(Unit<kOrder>(bytes + at))) return at;
  }
  return std::nullopt;
}

template <std::endian kOrder>
std::size_t Utf16Mark(const unsigned char* head, std::size_t size) {
  return size >= 2 && Unit<kOrder>(head) == 0xFEFF ? 2 : 0;
}

}  // namespace

// Jumps from surrogate to surrogate, stepping over proper pairs. For the units 0061 D83D DE00 the
// count stops at 1, the pair moves `i` to 2, and the loop's increment ends the search at 3.
std::optional<Unencodable> FindUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += CountNonSurrogates(text.data() + i, text.size() - i);
    if (i == text.size()) break;
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      ++i;
      continue;
    }
    // The count stopped on a surrogate, so whatever is not a full pair here is a lone half, either
    // high or low.
    return Unencodable{i, u};
  }
  return std::nullopt;
}

// The templates above are local to this file; these plain functions give them names that the codec
// descriptions can hold.
std::optional<std::size_t> CutUtf16LeBytes(const unsigned char* bytes,
                                           std::size_t from,
                                           std::size_t limit) {
  return CutUtf16Bytes<std::endian::little>(bytes, from, limit);
}
std::optional<std::size_t> CutUtf16BeBytes(const unsigned char* bytes,
                                           std::size_t from,
                                           std::size_t limit) {
  return CutUtf16Bytes<std::endian::big>(bytes, from, limit);
}
std::size_t Utf16LeMark(const unsigned char* head, std::size_t size) {
  return Utf16Mark<std::endian::little>(head, size);
}
std::size_t Utf16BeMark(const unsigned char* head, std::size_t size) {
  return Utf16Mark<std::endian::big>(head, size);
}

DecodeResult DecodeUtf16Le(const unsigned char* in, std::size_t size,
                           char16_t* out, DecodeState& state) {
  return DecodeUtf16<std::endian::little>(in, size, out, state);
}
DecodeResult DecodeUtf16Be(const unsigned char* in, std::size_t size,
                           char16_t* out, DecodeState& state) {
  return DecodeUtf16<std::endian::big>(in, size, out, state);
}
// Each call makes a separate encoder that the caller owns.
std::unique_ptr<Encoder> MakeUtf16LeEncoder() {
  return std::make_unique<Utf16Encoder<std::endian::little>>();
}
std::unique_ptr<Encoder> MakeUtf16BeEncoder() {
  return std::make_unique<Utf16Encoder<std::endian::big>>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
