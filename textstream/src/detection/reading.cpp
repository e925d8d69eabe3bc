#include "detection/reading.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "detection/char_class.h"
#include "pipeline/chunked_decode.h"
#include "textstream/charset_names.h"

namespace textstream::detail {

void KanaCensus::Add(std::u16string_view text) {
  for (const char16_t unit : text) {
    beyond_ascii += unit >= 0x80;
    halfwidth_katakana += unit >= 0xFF61 && unit <= 0xFF9F;
    // Not the long-vowel and iteration marks of JIS row 1, which pair
    // from halfwidth punctuation too.
    kana += (unit >= 0x3041 && unit <= 0x3096) ||
            (unit >= 0x30A1 && unit <= 0x30FA);
  }
}

namespace {

// What a reading pays for a sequence that the end of the bytes cut short:
// as much as a character outside Japanese writing, since at the end of a
// file it is none at all, so that a reading of a few bytes is not chosen
// for the bytes it left out.
constexpr double kCutShortBits = 32;

// Bytes that between them reach every kind of continuation the charsets
// have: UTF-8's continuation ranges, the trail bytes of Shift_JIS and
// EUC-JP (and the first columns of JIS X 0212's rows), ISO-2022-JP's
// escapes and JIS pairs, UTF-16's low surrogates.
constexpr std::array<unsigned char, 20> kCompletions = {
    0x21, 0x24, 0x28, 0x40, 0x42, 0x49, 0x4A, 0x80, 0x90, 0xA0,
    0xA1, 0xA2, 0xAF, 0xB0, 0xBF, 0xC0, 0xDC, 0xE0, 0xE1, 0xFE};

bool DecodesWhole(const Codec& codec, const unsigned char* bytes,
                  std::size_t size, DecodeState state) {
  std::array<char16_t, 64> out;
  return !codec.decode(bytes, size, out.data(), state).error_offset;
}

// Whether some `more` bytes after `held` of `bytes` make them decode whole.
bool Completes(const Codec& codec, std::array<unsigned char, 8>& bytes,
               std::size_t held, std::size_t more, const DecodeState& state) {
  if (more == 0) return DecodesWhole(codec, bytes.data(), held, state);
  for (const unsigned char next : kCompletions) {
    bytes[held] = next;
    if (Completes(codec, bytes, held + 1, more - 1, state)) return true;
  }
  return false;
}

// A lone kanji beyond the common ones: what two Western letters beyond
// ASCII side by side make in a Japanese charset ("áš" as "癩").
bool RareKanji(char16_t unit) {
  const CharClass kind = ClassOf(unit);
  return kind == CharClass::kKanjiLevel2 ||
         kind == CharClass::kVendorExtension || kind == CharClass::kJis0212Only;
}

// Or a kanji whose second byte is an ASCII letter: what a Western byte
// beyond ASCII makes in Shift_JIS of the letter after it ("’s" as "痴").
bool StrayInShiftJis(char16_t unit) {
  if (RareKanji(unit)) return true;
  if (ClassOf(unit) != CharClass::kKanjiLevel1) return false;
  thread_local const std::unique_ptr<Encoder> encoder =
      FindCodec(kShiftJis)->make_encoder();
  std::array<unsigned char, Encoder::kMaxBytesPerUnit * 2> bytes{};
  unsigned char* end = bytes.data();
  if (encoder->Encode({&unit, 1}, end) || end - bytes.data() != 2) return false;
  const unsigned char trail = bytes[1] | 0x20;
  return trail >= 'a' && trail <= 'z';
}

}  // namespace

bool CutShort(const Codec& codec, std::string_view tail, DecodeState state) {
  std::array<unsigned char, 8> bytes{};
  if (tail.empty() || tail.size() >= kMaxSequenceBytes) return false;
  std::copy(tail.begin(), tail.end(), bytes.begin());
  for (std::size_t more = 1; tail.size() + more <= kMaxSequenceBytes; ++more) {
    if (Completes(codec, bytes, tail.size(), more, state)) return true;
  }
  return false;
}

Reading::Reading(const Codec& codec, std::size_t start, char before, bool whole)
    : codec_(&codec),
      at_(start),
      whole_(whole),
      evidence_(codec.name == kUtf8 || codec.bytes_per_unit == 2,
                codec.name == kShiftJis || codec.name == kEucJp ||
                    codec.name == kEucJpMs,
                codec.name == kShiftJis ? StrayInShiftJis
                : codec.name == kEucJp || codec.name == kEucJpMs
                    ? RareKanji
                    : std::function<bool(char16_t)>()) {
  state_.at_start = start == 0;
  if (start > 0) {
    likelihood_.FollowAscii();
    evidence_.FollowAscii(static_cast<unsigned char>(before));
  }
}

double Reading::bits() const {
  return likelihood_.bits() + (cut_short_ ? kCutShortBits : 0);
}

void Reading::Score(std::u16string_view text) {
  units_ += text.size();
  likelihood_.Add(text);
  evidence_.Add(text);
  kana_.Add(text);
  line_ends_.Add(text);
}

void Reading::Stop(std::string_view bytes, std::size_t offset,
                   std::size_t limit) {
  const std::size_t left = limit - offset;
  if (limit < bytes.size() && left < kMaxSequenceBytes) {
    at_ = offset;  // the next call goes on with the bytes that follow
  } else if (limit == bytes.size() && !whole_ &&
             CutShort(*codec_, bytes.substr(offset), state_)) {
    at_ = bytes.size();
    cut_short_ = true;
  } else {
    failed_ = true;
  }
}

void Reading::ScoreTo(std::string_view bytes, std::size_t limit,
                      TextBuffer& chunk) {
  if (chunk.size() < kChunkBytes) chunk.resize(kChunkBytes);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  while (!failed_ && at_ < limit) {
    const std::size_t length = std::min(kChunkBytes, limit - at_);
    const DecodeResult decoded =
        codec_->decode(in + at_, length, chunk.data(), state_);
    state_.at_start = false;
    Score({chunk.data(), decoded.units});
    if (!decoded.error_offset) {
      at_ += length;
      continue;
    }
    const std::size_t offset = at_ + *decoded.error_offset;
    const std::size_t reached = at_ + length;
    at_ = offset;
    if (reached < limit && reached - offset < kMaxSequenceBytes) continue;
    Stop(bytes, offset, reached);
    if (at_ == offset) return;
  }
}

void Reading::CheckRest(std::string_view bytes, TextBuffer& chunk) {
  if (failed_ || at_ == bytes.size()) return;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const bool bytes_are_line_ends = codec_->bytes_per_unit == 1;
  if (bytes_are_line_ends) line_ends_.AddBytes(bytes.substr(at_));
  const ChunkedDecodeResult result = DecodeInChunks(
      codec_->decode, in + at_, bytes.size() - at_, state_, chunk,
      [&](const char16_t* text, std::size_t units) {
        if (!bytes_are_line_ends) line_ends_.Add({text, units});
        return true;
      },
      codec_->quick_check);
  units_ += result.units;
  if (!result.error_offset) {
    at_ = bytes.size();
    return;
  }
  // The state is as it was before the sequence that failed.
  Stop(bytes, at_ + *result.error_offset, bytes.size());
}

}  // namespace textstream::detail
