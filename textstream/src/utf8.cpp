// UTF-8: strict decoding (no overlong forms, surrogates or values past
// U+10FFFF) and encoding with a leading byte-order mark.
#include <bit>
#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "codec.h"
#include "unicode.h"
#include "vector_blocks.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

#if defined(__AVX2__)
// Decodes three-byte forms eight at a time while the next 24 bytes are
// eight of them, each above U+07FF and not a surrogate; the scalar loop
// takes the rest and words any error.
void DecodeThreeByteRun(const unsigned char*& in, const unsigned char* end,
                        char16_t*& out) {
  // Per 128-bit lane, four forms from 12 bytes; the last four bytes unused.
  const __m256i mask = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      -16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, 0, 0, 0, 0));
  const __m256i expected = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                    -128, -128, 0, 0, 0, 0));
  // Each form's last two bytes as one unit (second byte high), and its lead.
  const __m256i low_bytes = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i lead_bytes = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  while (end - in >= 28) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    const __m256i shape =
        _mm256_cmpeq_epi8(_mm256_and_si256(bytes, mask), expected);
    if (_mm256_movemask_epi8(shape) != -1) return;
    const __m256i low = _mm256_shuffle_epi8(bytes, low_bytes);
    const __m256i lead = _mm256_shuffle_epi8(bytes, lead_bytes);
    const __m256i units = _mm256_or_si256(
        _mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x0F)), 12),
        _mm256_or_si256(
            _mm256_srli_epi16(_mm256_and_si256(low, _mm256_set1_epi16(0x3F00)),
                              2),
            _mm256_and_si256(low, _mm256_set1_epi16(0x3F))));
    // Overlong (below U+0800) or a surrogate.
    const __m256i top =
        _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i bad = _mm256_or_si256(
        _mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
        _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800))));
    if ((_mm256_movemask_epi8(bad) & 0x00FF00FF) != 0) return;
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(units, 0b00001000)));
    in += 24;
    out += 8;
  }
}

// The characters starting in the 12 bytes at `in`: ASCII as it is, a
// three-byte form decoded; false for an overlong form or a surrogate.
bool DecodeTwelveBytes(const unsigned char* in, unsigned starts,
                       char16_t*& out) {
  const __m256i first = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  const __m256i second = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1)));
  const __m256i third = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2)));
  const __m256i three = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0x0F)), 12),
      _mm256_or_si256(_mm256_slli_epi16(
                          _mm256_and_si256(second, _mm256_set1_epi16(0x3F)), 6),
                      _mm256_and_si256(third, _mm256_set1_epi16(0x3F))));
  const __m256i is_lead =
      _mm256_cmpeq_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0xF0)),
                         _mm256_set1_epi16(0xE0));
  const __m256i top =
      _mm256_and_si256(three, _mm256_set1_epi16(static_cast<short>(0xF800)));
  const __m256i bad = _mm256_and_si256(
      is_lead,
      _mm256_or_si256(_mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
                      _mm256_cmpeq_epi16(
                          top, _mm256_set1_epi16(static_cast<short>(0xD800)))));
  if (_mm256_movemask_epi8(bad) != 0) return false;
  const __m256i units = _mm256_blendv_epi8(first, three, is_lead);
  PutChosenLanes(_mm256_castsi256_si128(units), starts & 0xFF, out);
  PutChosenLanes(_mm256_extracti128_si256(units, 1), starts >> 8 & 0x0F, out);
  return true;
}

// Decodes text that mixes ASCII and three-byte forms (Japanese prose with
// markup and punctuation) without a branch between the two kinds: the
// bytes' kinds are found 64 at a time, then the characters that start in
// each 12 bytes are decoded together. Returns at anything else (two- and
// four-byte forms, malformed bytes), and near the end, for the scalar loop.
void DecodeMixedRun(const unsigned char*& in, const unsigned char* end,
                    char16_t*& out) {
  constexpr std::uint64_t kChecked = (std::uint64_t{1} << 62) - 1;
  while (end - in >= 80) {
    const __m256i low =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    const __m256i top_two = _mm256_set1_epi8(-64);
    const __m256i top_four = _mm256_set1_epi8(-16);
    const std::uint64_t ascii = ~BitsOf(low, high);
    const std::uint64_t continuation =
        BitsOf(_mm256_cmpeq_epi8(_mm256_and_si256(low, top_two),
                                 _mm256_set1_epi8(-128)),
               _mm256_cmpeq_epi8(_mm256_and_si256(high, top_two),
                                 _mm256_set1_epi8(-128)));
    const std::uint64_t lead =
        BitsOf(_mm256_cmpeq_epi8(_mm256_and_si256(low, top_four),
                                 _mm256_set1_epi8(-32)),
               _mm256_cmpeq_epi8(_mm256_and_si256(high, top_four),
                                 _mm256_set1_epi8(-32)));
    const std::uint64_t starts = ~continuation;
    // Every byte ASCII, a three-byte lead or one of its two continuations.
    if (((ascii | lead) & kChecked) != (starts & kChecked) ||
        (continuation & kChecked) != ((lead << 1 | lead << 2) & kChecked))
      return;
    int at = 0;
    while (at < 48) {
      if (!DecodeTwelveBytes(in + at, static_cast<unsigned>(starts >> at),
                             out)) {
        in += at;
        return;
      }
      at += __builtin_ctzll(starts >> at & ~std::uint64_t{0xFFF});
    }
    in += at;
  }
}
#else
void DecodeThreeByteRun(const unsigned char*&, const unsigned char*,
                        char16_t*&) {}
void DecodeMixedRun(const unsigned char*&, const unsigned char*, char16_t*&) {}
#endif

}  // namespace

DecodeResult DecodeUtf8(const unsigned char* in, std::size_t size,
                        char16_t* out, DecodeState& state) {
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
  if (state.at_start && size >= 3 && in[0] == 0xEF && in[1] == 0xBB &&
      in[2] == 0xBF)
    in += 3;

  auto fail = [&](const unsigned char* at) {
    return DecodeResult{static_cast<std::size_t>(out - out_begin),
                        static_cast<std::size_t>(at - begin)};
  };
  auto continuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };

  while (in != end) {
    WidenAsciiRun(in, end, out);
    DecodeThreeByteRun(in, end, out);
    DecodeMixedRun(in, end, out);
    // Japanese text is mostly three-byte forms in a row: take them in a
    // tight loop, checking the value rather than each byte's range.
    while (end - in >= 3 && (in[0] & 0xF0) == 0xE0 && (in[1] & 0xC0) == 0x80 &&
           (in[2] & 0xC0) == 0x80) {
      const char16_t c = static_cast<char16_t>(
          (in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
      if (c < 0x800 || (c & 0xF800) == 0xD800)
        return fail(in);  // overlong, surrogate
      *out++ = c;
      in += 3;
    }
    if (in == end) break;
    const unsigned char lead = *in;
    if (lead < 0x80) continue;
    const std::size_t left = static_cast<std::size_t>(end - in) - 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 1 || !continuation(in[1])) return fail(in);
      *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[1] & 0x3F));
      in += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      if (left < 1 || in[1] < low || in[1] > high) return fail(in);
      if (left < 2 || !continuation(in[2])) return fail(in);
      *out++ = static_cast<char16_t>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                     (in[2] & 0x3F));
      in += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (left < 1 || in[1] < low || in[1] > high) return fail(in);
      if (left < 2 || !continuation(in[2])) return fail(in);
      if (left < 3 || !continuation(in[3])) return fail(in);
      const char32_t c = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                         (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
      *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      in += 4;
    } else {
      return fail(in);
    }
  }
  return DecodeResult{static_cast<std::size_t>(out - out_begin), std::nullopt};
}

#if defined(__AVX2__)
namespace {

// Validation by three nibble lookups (Keiser and Lemire, "Validating UTF-8
// in less than one instruction per byte"): each kind of error shows as a bit
// set in all three of the tables for the high nibble of a byte and the two
// nibbles of the byte before, except a continuation that no three- or
// four-byte form calls for, which the bytes two and three back tell.
constexpr char kTooShort = 1 << 0;      // a lead not followed by a continuation
constexpr char kTooLong = 1 << 1;       // a continuation after ASCII
constexpr char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr char kTooLarge = 1 << 3;      // F4 90.., F5..
constexpr char kSurrogate = 1 << 4;     // ED A0..BF
constexpr char kOverlong2 = 1 << 5;     // C0, C1
constexpr char kTooLarge1000 = 1 << 6;  // F5.. 80..8F
constexpr char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

__m256i Table(char e0, char e1, char e2, char e3, char e4, char e5, char e6,
              char e7, char e8, char e9, char e10, char e11, char e12, char e13,
              char e14, char e15) {
  return _mm256_broadcastsi128_si256(_mm_setr_epi8(
      e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15));
}

class Utf8Validator {
 public:
  // Bits set where `block`, following the block before, is not UTF-8.
  __m256i Errors(__m256i block) {
    const __m256i before = _mm256_permute2x128_si256(previous_, block, 0x21);
    previous_ = block;
    const __m256i prev1 = _mm256_alignr_epi8(block, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(block, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(block, before, 13);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(
                first_high_,
                _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
            _mm256_shuffle_epi8(first_low_, _mm256_and_si256(prev1, nibble))),
        _mm256_shuffle_epi8(
            second_high_,
            _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0x70));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth),
                         _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, special);
  }

 private:
  __m256i previous_ = _mm256_setzero_si256();
  const __m256i first_high_ = Table(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m256i first_low_ = Table(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
      kCarry, kCarry, kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000);
  const __m256i second_high_ =
      Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kTooShort, kTooShort,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 |
                kOverlong4,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooShort, kTooShort, kTooShort, kTooShort);
};

// The units a valid block decodes to: one per byte that starts a form, and
// a second for each four-byte form (a surrogate pair).
std::size_t UnitsOf(__m256i block) {
  const __m256i starts = _mm256_cmpgt_epi8(block, _mm256_set1_epi8(-65));
  const __m256i fours =
      _mm256_and_si256(_mm256_cmpgt_epi8(block, _mm256_set1_epi8(-17)),
                       _mm256_cmpgt_epi8(_mm256_setzero_si256(), block));
  return static_cast<std::size_t>(
      std::popcount(static_cast<unsigned>(_mm256_movemask_epi8(starts))) +
      std::popcount(static_cast<unsigned>(_mm256_movemask_epi8(fours))));
}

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
  Utf8Validator validator;
  __m256i errors = _mm256_setzero_si256();
  std::size_t found = 0;
  std::size_t at = 0;
  for (; size - at >= 32; at += 32) {
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    errors = _mm256_or_si256(errors, validator.Errors(block));
    found += UnitsOf(block);
  }
  // The rest, followed by zeros (ASCII), so that a form cut short shows as
  // one not followed by its continuations.
  alignas(32) unsigned char rest[32] = {};
  std::memcpy(rest, in + at, size - at);
  const __m256i last =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(rest));
  errors = _mm256_or_si256(errors, validator.Errors(last));
  found += UnitsOf(last) - (32 - (size - at));
  if (!_mm256_testz_si256(errors, errors)) return 0;
  units += found - mark;
  return size;
}
#endif

namespace {

#if defined(__AVX2__)
// For each set of four 32-bit lanes holding one character's bytes (a mask
// of the ones that are ASCII), the shuffle that packs their bytes, one for
// an ASCII lane and three for the others, and how many bytes that makes.
struct BytePacking {
  constexpr BytePacking() {
    for (unsigned mask = 0; mask < 16; ++mask) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 4; ++lane) {
        const unsigned bytes = (mask >> lane & 1) != 0 ? 1 : 3;
        for (unsigned byte = 0; byte < bytes; ++byte)
          shuffles[mask][at++] = static_cast<unsigned char>(4 * lane + byte);
      }
      lengths[mask] = static_cast<unsigned char>(at);
      while (at != 16) shuffles[mask][at++] = 0x80;
    }
  }
  alignas(16) unsigned char shuffles[16][16] = {};
  unsigned char lengths[16] = {};
};

inline constexpr BytePacking kBytePacking;

void PutPackedBytes(__m128i lanes, unsigned ascii, unsigned char*& out) {
  const __m128i shuffle = _mm_load_si128(
      reinterpret_cast<const __m128i*>(kBytePacking.shuffles[ascii]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(lanes, shuffle));
  out += kBytePacking.lengths[ascii];
}

// Encodes text that mixes ASCII and characters of three bytes, eight units
// at a time without a branch between the two kinds; returns at a unit of
// two bytes or a surrogate, for the scalar loop.
void EncodeMixedRun(const char16_t*& in, const char16_t* end,
                    unsigned char*& out) {
  for (; end - in >= 8; in += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i top =
        _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i ascii = _mm_cmpeq_epi16(
        _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
        _mm_setzero_si128());
    const __m128i two_bytes =
        _mm_andnot_si128(ascii, _mm_cmpeq_epi16(top, _mm_setzero_si128()));
    const __m128i surrogate =
        _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)));
    if (_mm_movemask_epi8(_mm_or_si128(two_bytes, surrogate)) != 0) return;

    const __m128i lead = _mm_blendv_epi8(
        _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0)), units,
        ascii);
    const __m128i middle = _mm_or_si128(
        _mm_and_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0x3F)),
        _mm_set1_epi16(0x80));
    const __m128i last = _mm_or_si128(
        _mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i first_two = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    const auto ascii_bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii)));
    PutPackedBytes(_mm_unpacklo_epi16(first_two, last), ascii_bits & 0xF, out);
    PutPackedBytes(_mm_unpackhi_epi16(first_two, last), ascii_bits >> 4 & 0xF,
                   out);
  }
}
#else
void EncodeMixedRun(const char16_t*&, const char16_t*, unsigned char*&) {}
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
    const char16_t* const end = in + chunk.size();
    while (in != end) {
      NarrowAsciiRun(in, end, out);
      EncodeMixedRun(in, end, out);
      // Japanese text is mostly three-byte forms in a row.
      for (; in != end && *in >= 0x800 && (*in & 0xF800) != 0xD800; ++in) {
        *out++ = static_cast<unsigned char>(0xE0 | *in >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (*in >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (*in & 0x3F));
      }
      if (in == end) break;
      const char32_t u = *in;
      if (u < 0x80) continue;
      if (u < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | u >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        ++in;
      } else if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
        *out++ = static_cast<unsigned char>(0xE0 | u >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        ++in;
      } else if (IsHighSurrogate(u) && end - in >= 2 && IsLowSurrogate(in[1])) {
        const char32_t c = CombineSurrogates(u, in[1]);
        *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
        *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        in += 2;
      } else {
        return Unencodable{static_cast<std::size_t>(in - chunk.data()), u};
      }
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Encoder> MakeUtf8Encoder() {
  return std::make_unique<Utf8Encoder>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
