// ISO-2022-JP as the Encoding Standard defines it, strict in both
// directions: ASCII, JIS X 0201 Roman, halfwidth katakana (read only) and
// JIS X 0208 with the Windows extensions.
#include <cstring>

#include "codecs/codec.h"
#include "codecs/jis_common.h"
#include "codecs/pair_tables.h"
#include "codecs/simd/ascii.h"
#include "codecs/simd/iso_2022_jp_steps.h"
#include "codecs/tables.h"
#include "codecs/voiced_katakana.h"
#include "common/unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

constexpr unsigned char kEscape = 0x1B;

enum class Mode { kAscii, kRoman, kKatakana, kJis0208 };

// What the decoder carries between pieces (DecodeState::carried): the
// current set, and whether nothing has come since the last escape, as two
// escapes in a row are malformed.
struct Carried {
  Mode mode;
  bool after_escape;
};
constexpr std::uint32_t kAfterEscapeBit = 0x100;
static_assert(static_cast<std::uint32_t>(Mode::kAscii) == 0,
              "decoding starts in ASCII");

Carried Unpack(const DecodeState& state) {
  return {static_cast<Mode>(state.carried & 0xFF),
          (state.carried & kAfterEscapeBit) != 0};
}
void Pack(Carried carried, DecodeState& state) {
  state.carried = static_cast<std::uint32_t>(carried.mode) |
                  (carried.after_escape ? kAfterEscapeBit : 0);
}

// The mode an escape sequence selects, or nothing for an unknown sequence.
std::optional<Mode> EscapeMode(unsigned char first, unsigned char second) {
  if (first == '(' && second == 'B') return Mode::kAscii;
  if (first == '(' && second == 'J') return Mode::kRoman;
  if (first == '(' && second == 'I') return Mode::kKatakana;
  if (first == '$' && (second == '@' || second == 'B')) return Mode::kJis0208;
  return std::nullopt;
}

// Shift-in, shift-out and escape never stand for themselves in this charset.
bool IsPlainAscii(char32_t c) {
  return c < 0x80 && c != 0x0E && c != 0x0F && c != kEscape;
}

bool IsJisByte(unsigned char b) { return b >= 0x21 && b <= 0x7E; }

// Takes the two-byte characters from `i` while they are well formed and
// mapped; the caller treats a run of none as malformed.
void DecodeJis0208Run(const unsigned char* in, std::size_t size, std::size_t& i,
                      char16_t*& out) {
  for (; size - i >= 2 && IsJisByte(in[i]) && IsJisByte(in[i + 1]); i += 2) {
    const char16_t c =
        tables::kJis0208Decode[(in[i] - 0x21) * 94 + in[i + 1] - 0x21];
    if (c == 0) return;
    *out++ = c;
  }
}

// JIS X 0208 characters as EUC-JP writes them, less 0x80 in each byte.
// EUC-JP's table has them with the same mapping of the JIS-standard forms,
// and apart from the halfwidth katakana (a lead byte of 0x8E, left to
// EncodeOne) every entry from 0xA1A1 is one.
void EncodeJis0208Run(const char16_t*& in, const char16_t* end,
                      unsigned char*& out) {
  const std::uint16_t* const table = EucJpPairTables().encode;
  for (; in != end; ++in) {
    const std::uint16_t bytes = table[*in];
    if (bytes < 0xA1A1) return;
    out[0] = static_cast<unsigned char>((bytes >> 8) - 0x80);
    out[1] = static_cast<unsigned char>((bytes & 0xFF) - 0x80);
    out += 2;
  }
}

class Iso2022JpEncoder final : public Encoder {
 public:
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const char16_t* in = chunk.data();
    const char16_t* const end = in + chunk.size();
    if (held_ != 0 && in != end) in = WriteHeld(in, out);
    while (in != end) {
      // The common characters of the current set, without switching.
      if (mode_ == Mode::kAscii) NarrowPlainAsciiRun(in, end, out);
      if (mode_ == Mode::kJis0208) EncodeJis0208Run(in, end, out);
      if (in == end) break;
      const char16_t* const next = EncodeOne(in, end, out);
      if (next == nullptr) {
        const char32_t c = CodePointAt(in, end);
        // The only ASCII it lacks are its own shift and escape controls.
        return Unencodable{static_cast<std::size_t>(in - chunk.data()), c,
                           /*named_as_replacement=*/c < 0x80};
      }
      in = next;
    }
    return std::nullopt;
  }

  bool InInitialState() const override {
    return mode_ == Mode::kAscii && held_ == 0;
  }

  std::uint32_t State() const override {
    return static_cast<std::uint32_t>(mode_);
  }
  // It writes halfwidth katakana as fullwidth, so it is never in that set.
  bool GoOnFrom(std::uint32_t state) override {
    const auto mode = static_cast<Mode>(state);
    if (mode != Mode::kAscii && mode != Mode::kRoman && mode != Mode::kJis0208)
      return false;
    mode_ = mode;
    return true;
  }

  std::size_t Finish(unsigned char* out) override {
    unsigned char* at = out + Release(out);
    if (mode_ != Mode::kAscii) Switch(Mode::kAscii, at);
    return static_cast<std::size_t>(at - out);
  }

  std::size_t Release(unsigned char* out) override {
    if (held_ == 0) return 0;
    unsigned char* at = out;
    PutJis0208(FullwidthKana(held_), at);
    held_ = 0;
    return static_cast<std::size_t>(at - out);
  }

  void JoinSoundMarks() override { joins_sound_marks_ = true; }

 private:
  // The halfwidth kana at `in` written fullwidth, joined with a sound mark
  // after it; one that may take a mark is held back at the chunk's end, in
  // the set it is written in, until the next chunk shows what follows it.
  // Halfwidth katakana fall out of the current set's runs to EncodeOne, so
  // other text pays nothing for this; it is out of line, so that the loop
  // over that text stays as small as it was.
  [[gnu::noinline]] const char16_t* EncodeKana(const char16_t* in,
                                               const char16_t* end,
                                               unsigned char*& out) {
    if (in + 1 == end && TakesSoundMark(*in)) {
      if (mode_ != Mode::kJis0208) Switch(Mode::kJis0208, out);
      held_ = *in;
      return end;
    }
    const char32_t voiced = in + 1 != end ? VoicedKana(in[0], in[1]) : 0;
    PutJis0208(voiced != 0 ? voiced : FullwidthKana(*in), out);
    return in + (voiced != 0 ? 2 : 1);
  }

  // The kana held at the end of the chunk before, joined with the mark at
  // `in` if that is one it takes.
  [[gnu::noinline]] const char16_t* WriteHeld(const char16_t* in,
                                              unsigned char*& out) {
    const char32_t voiced = VoicedKana(held_, *in);
    PutJis0208(voiced != 0 ? voiced : FullwidthKana(held_), out);
    held_ = 0;
    return in + (voiced != 0 ? 1 : 0);
  }

  // A kana JIS X 0208 holds.
  void PutJis0208(char32_t c, unsigned char*& out) {
    const std::uint16_t bytes = tables::kJis0208Encode[c];
    if (mode_ != Mode::kJis0208) Switch(Mode::kJis0208, out);
    *out++ = static_cast<unsigned char>((bytes >> 8) - 0x80);
    *out++ = static_cast<unsigned char>((bytes & 0xFF) - 0x80);
  }

  // The character at `in`, which the current set's run did not take; what
  // follows it, or null when the charset lacks it.
  const char16_t* EncodeOne(const char16_t* in, const char16_t* end,
                            unsigned char*& out) {
    char32_t c = *in;
    if (c < 0x80) {
      if (!IsPlainAscii(c)) return nullptr;
      if (mode_ == Mode::kRoman && (c == 0x5C || c == 0x7E))
        Switch(Mode::kAscii, out);
      if (mode_ == Mode::kJis0208) Switch(Mode::kAscii, out);
      *out++ = static_cast<unsigned char>(c);
      return in + 1;
    }
    if (c == 0xA5 || c == 0x203E) {
      if (mode_ != Mode::kRoman) Switch(Mode::kRoman, out);
      *out++ = c == 0xA5 ? 0x5C : 0x7E;
      return in + 1;
    }
    if (IsHalfwidthKatakana(c)) {
      if (joins_sound_marks_) return EncodeKana(in, end, out);
      c = tables::kIso2022JpKatakana[c - kHalfwidthKatakanaFirst];
    }
    c = ToWindowsForm(c);
    const std::uint16_t bytes = tables::kJis0208Encode[c];
    if (bytes == 0) return nullptr;
    if (mode_ != Mode::kJis0208) Switch(Mode::kJis0208, out);
    *out++ = static_cast<unsigned char>((bytes >> 8) - 0x80);
    *out++ = static_cast<unsigned char>((bytes & 0xFF) - 0x80);
    return in + 1;
  }

  void Switch(Mode mode, unsigned char*& out) {
    *out++ = kEscape;
    *out++ = mode == Mode::kJis0208 ? '$' : '(';
    *out++ = mode == Mode::kJis0208 ? 'B' : mode == Mode::kRoman ? 'J' : 'B';
    mode_ = mode;
  }

  Mode mode_ = Mode::kAscii;
  bool joins_sound_marks_ = false;
  char16_t held_ = 0;  // a halfwidth kana the next chunk's mark may join
};

}  // namespace

DecodeResult DecodeIso2022Jp(const unsigned char* in, std::size_t size,
                             char16_t* out, DecodeState& state) {
  char16_t* const out_begin = out;
  const Carried carried = Unpack(state);
  Mode mode = carried.mode;
  bool after_escape = carried.after_escape;
  std::size_t i = 0;
  auto fail = [&] {
    Pack({mode, after_escape}, state);
    return DecodeResult{static_cast<std::size_t>(out - out_begin), i};
  };

#if defined(TEXTSTREAM_BYTE_VECTORS)
  // The steps take the common sets' runs and the escapes between them, and
  // leave the rest to the loop below, which decides every error.
  const char16_t* const euc_jp_pairs = EucJpPairTables().decode_as_loaded;
  std::size_t one_at_a_time_until = 0;
#endif
  while (i < size) {
#if defined(TEXTSTREAM_BYTE_VECTORS)
    if (i >= one_at_a_time_until &&
        (mode == Mode::kAscii || mode == Mode::kJis0208)) {
      const unsigned char* at = in + i;
      Iso2022JpStepState steps{mode == Mode::kJis0208, after_escape};
      one_at_a_time_until = static_cast<std::size_t>(
          Iso2022JpSteps(at, in + size, out, euc_jp_pairs, steps) - in);
      i = static_cast<std::size_t>(at - in);
      mode = steps.kanji ? Mode::kJis0208 : Mode::kAscii;
      after_escape = steps.after_escape;
      if (i == size) break;
    }
#endif
    const unsigned char b = in[i];
    if (b == kEscape) {
      if (size - i < 3 || after_escape) return fail();
      const std::optional<Mode> next = EscapeMode(in[i + 1], in[i + 2]);
      if (!next) return fail();
      mode = *next;
      after_escape = true;
      i += 3;
      continue;
    }
    switch (mode) {
      case Mode::kAscii: {
        if (!IsPlainAscii(b)) return fail();
        const unsigned char* at = in + i;
        WidenPlainAsciiRun(at, in + size, out);
        i = static_cast<std::size_t>(at - in);
        break;
      }
      case Mode::kRoman:
        if (!IsPlainAscii(b)) return fail();
        *out++ = b == 0x5C ? u'\u00A5' : b == 0x7E ? u'\u203E' : b;
        ++i;
        break;
      case Mode::kKatakana:
        if (b < 0x21 || b > 0x5F) return fail();
        *out++ = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0x21 + b);
        ++i;
        break;
      case Mode::kJis0208: {
        const std::size_t before = i;
        DecodeJis0208Run(in, size, i, out);
        if (i == before) return fail();
        break;
      }
    }
    after_escape = false;
  }
  Pack({mode, after_escape}, state);
  return DecodeResult{static_cast<std::size_t>(out - out_begin), std::nullopt};
}

// An escape sets the character set whatever came before, so a piece may
// start at one; but only at one that is known. After a malformed escape,
// decoding goes on in the set in force before it, which a piece starting
// there could not know...
std::optional<std::size_t> CutIso2022JpBytes(const unsigned char* bytes,
                                             std::size_t from,
                                             std::size_t limit) {
  for (std::size_t at = from; at < limit; ++at) {
    const void* escape = std::memchr(bytes + at, kEscape, limit - at);
    if (escape == nullptr) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(escape) -
                                  bytes);
    if (limit - at >= 3 && EscapeMode(bytes[at + 1], bytes[at + 2])) return at;
  }
  return std::nullopt;
}

// ...unless the piece before ended right after another one.
bool Iso2022JpMayFollow(const DecodeState& end) {
  return !Unpack(end).after_escape;
}

// As the Encoding Standard's decoder goes on: a valid escape right after
// another still selects its set (and a third would again be an error); an
// unknown escape takes its ESC alone; in JIS X 0208 a lead byte takes a
// trail byte that is not ESC along; anything else is one byte. After an
// error, an escape is no longer "in a row".
std::size_t Iso2022JpErrorLength(const unsigned char* at, std::size_t available,
                                 DecodeState& state) {
  Carried carried = Unpack(state);
  std::size_t length = 1;
  if (at[0] == kEscape) {
    const std::optional<Mode> next =
        available >= 3 ? EscapeMode(at[1], at[2]) : std::nullopt;
    if (next) {
      Pack({*next, /*after_escape=*/true}, state);
      return 3;
    }
  } else if (carried.mode == Mode::kJis0208 && IsJisByte(at[0]) &&
             available >= 2 && at[1] != kEscape) {
    length = 2;
  }
  carried.after_escape = false;
  Pack(carried, state);
  return length;
}

// The encoder is back in ASCII after an ASCII character, unless it went on
// in Roman.
bool CutIso2022JpTextAfter(char16_t before) { return before < 0x80; }

std::unique_ptr<Encoder> MakeIso2022JpEncoder() {
  return std::make_unique<Iso2022JpEncoder>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
