// The detection of textstream/detect.h, over the bytes in memory: every
// candidate charset's decoder run once over them, side by side, a chunk at a
// time, each reading scored as it is decoded; a reading far behind the best
// is left, and once the best stands alone the rest is only checked.
#include "textstream/detect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "common/messages.h"
#include "detection/char_class.h"
#include "detection/mixed_lines.h"
#include "detection/reading.h"
#include "pipeline/chunked_decode.h"
#include "textstream/charset_names.h"

namespace textstream {
namespace detail {
namespace {

// A reading is chosen only when it is this many bits (odds of about 1000 to
// 1) more likely than the next; closer ones are all named as candidates.
constexpr double kMarginBits = 10;
// Beyond this a reading is not taken for text at all, even as the only one:
// real text, kanji-heavy or full of markup, stays far below it.
constexpr double kMostBitsPerCharacter = 20;
// Once the best reading has shown this many runs of text, a reading this
// far behind it is left: its odds are past any that the rest could turn.
constexpr std::uint64_t kSettlingRuns = 16;
constexpr double kFarBehindBits = 500;
// Fewer bytes of ASCII than this before the first byte beyond it say too
// little against UTF-16.
constexpr std::size_t kNotUtf16AsciiBytes = 64;
// Bytes of ASCII without NUL read in UTF-16 as characters none of which is
// ASCII or a line end; they are UTF-16 text only where all of these read as
// Japanese characters, of which this many bytes are plenty to tell.
constexpr std::size_t kUtf16SampleBytes = 4096;

// In the order in which equally likely readings are named.
constexpr std::array<std::u16string_view, 4> kReadingBeyondAscii = {
    kUtf8, kShiftJis, kEucJp, kEucJpMs};
constexpr std::array<std::u16string_view, 2> kUtf16Forms = {kUtf16Le, kUtf16Be};

std::optional<std::u16string_view> CharsetOfByteOrderMark(
    std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) return kUtf8;
  if (head.starts_with("\xFF\xFE")) return kUtf16Le;
  if (head.starts_with("\xFE\xFF")) return kUtf16Be;
  return std::nullopt;
}

// A word at a time: megabytes of ASCII are common.
std::size_t FirstBeyondAscii(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  for (std::uint64_t word; at + 8 <= bytes.size(); at += 8) {
    std::memcpy(&word, bytes.data() + at, 8);
    if (word & kHighBits) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
    ++at;
  return at;
}

bool Holds(std::string_view bytes, char c) {
  return std::memchr(bytes.data(), c, bytes.size()) != nullptr;
}

const Codec& CodecOf(std::u16string_view charset) {
  return *FindCodec(charset);
}

bool IsJapanese(char16_t unit) {
  switch (ClassOf(unit)) {
    case CharClass::kHiragana:
    case CharClass::kKatakana:
    case CharClass::kKanjiLevel1:
    case CharClass::kKanjiLevel2:
    case CharClass::kJisPunctuation:
    case CharClass::kJisSymbol:
    case CharClass::kFullwidthAlnum:
      return true;
    default:
      return false;
  }
}

// Whether ASCII bytes without NUL read in a form of UTF-16 as two or more
// Japanese characters and nothing else.
bool ReadsAsJapanese(std::u16string_view form, std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), kUtf16SampleBytes) & ~1;
  std::u16string text(size, u'\0');  // room for as many units as bytes
  DecodeState state;
  const DecodeResult decoded =
      CodecOf(form).decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                           size, text.data(), state);
  text.resize(decoded.units);
  return text.size() >= 2 && std::all_of(text.begin(), text.end(), IsJapanese);
}

bool MayBeUtf16(std::string_view ascii) {
  return ReadsAsJapanese(kUtf16Le, ascii) || ReadsAsJapanese(kUtf16Be, ascii);
}

// UTF-16 reads any two bytes as a character, often a kanji or a symbol of
// JIS, and a Western text's pairs of ASCII letters as kanji alone: among
// bytes beyond ASCII, its text holds kana or ASCII somewhere, or as many
// bytes beyond ASCII as a text of kanji has.
bool HoldsKanaOrAscii(const Reading& reading) {
  const KanaCensus& census = reading.kana();
  return census.kana > 0 || reading.units() > census.beyond_ascii;
}

bool FewBytesBeyondAscii(std::string_view bytes) {
  const std::string_view sample = bytes.substr(0, kUtf16SampleBytes);
  const auto beyond = std::count_if(sample.begin(), sample.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
  return static_cast<std::size_t>(beyond) * 4 < sample.size();
}

bool IsText(const Reading& reading, bool few_beyond_ascii) {
  if (reading.codec().bytes_per_unit == 2 && few_beyond_ascii &&
      !HoldsKanaOrAscii(reading))
    return false;
  return reading.evidence().Plausible() &&
         reading.likelihood().BitsPerCharacter() <= kMostBitsPerCharacter;
}

void Decided(const Reading& reading, Detection& detection) {
  detection.charset = reading.charset();
  detection.doubt = Doubt::kNone;
  // A CR that ends a start of the input may be the first half of a CR LF.
  detection.line_ends = reading.line_ends().Kind(!reading.whole());
}

void Undecided(Doubt doubt, Detection& detection) {
  detection.charset = {};
  detection.doubt = doubt;
}

// Bytes of ASCII alone, without NUL: every charset but UTF-16 reads them
// alike, and only ISO-2022-JP reads its escapes as such.
void DecideSevenBit(std::string_view bytes, bool whole, Detection& detection) {
  TextBuffer chunk;
  Reading ascii(CodecOf(kUtf8), 0, 0, whole);
  ascii.line_ends().AddBytes(bytes);
  Decided(ascii, detection);
  detection.ascii_alone = true;
  if (!Holds(bytes, '\x1B')) return;
  Reading iso(CodecOf(kIso2022Jp), 0, 0, whole);
  iso.ScoreTo(bytes, bytes.size(), chunk);
  // An escape is three bytes that read as no character.
  const bool escapes = !iso.failed() && iso.units() < bytes.size();
  if (!escapes) return;
  detection.ascii_alone = false;
  if (IsText(iso, false)) {
    Decided(iso, detection);
  } else {
    Undecided(Doubt::kNoJapaneseText, detection);
  }
}

std::vector<Reading>::iterator Find(std::vector<Reading>& readings,
                                    std::u16string_view charset) {
  return std::find_if(readings.begin(), readings.end(),
                      [&](const Reading& r) { return r.charset() == charset; });
}

void Drop(std::vector<Reading>& readings, std::u16string_view charset) {
  if (auto found = Find(readings, charset); found != readings.end())
    readings.erase(found);
}

// Seven-bit bytes with NUL in them: as for DecideSevenBit, the
// ASCII-compatible readings are one text, or one right and the others
// showing raw escapes; UTF-16 is still a candidate.
void MergeSevenBitReadings(std::vector<Reading>& readings) {
  const auto iso = Find(readings, kIso2022Jp);
  if (iso == readings.end()) return;
  const auto utf8 = Find(readings, kUtf8);
  const bool has_escapes =
      utf8 == readings.end() || iso->units() < utf8->units();
  if (has_escapes) {
    Drop(readings, kUtf8);
  } else {
    Drop(readings, kIso2022Jp);
  }
  Drop(readings, kShiftJis);
  Drop(readings, kEucJp);
  Drop(readings, kEucJpMs);
}

// eucJP-ms reads what EUC-JP reads alike but for rare codes, so it counts
// only for a text that needs codes of its own (its IBM extensions): while
// EUC-JP still reads the bytes, its reading is a shadow of that one.
bool EucJpReads(const std::vector<Reading>& readings) {
  return std::any_of(readings.begin(), readings.end(), [](const Reading& r) {
    return r.charset() == kEucJp && !r.failed();
  });
}

bool Shadowed(const Reading& reading, const std::vector<Reading>& readings) {
  return reading.charset() == kEucJpMs && EucJpReads(readings);
}

void DropShadowed(std::vector<Reading>& readings) {
  if (EucJpReads(readings)) Drop(readings, kEucJpMs);
}

// Whether `best` won over a reading of the same bytes as halfwidth katakana
// alone, of Shift_JIS over EUC-JP or the other way round: such a win says
// nothing, as explained at KanaCensus.
bool OverHalfwidthKatakana(const Reading& best, const Reading& other) {
  const bool shift_jis = best.charset() == kShiftJis;
  if (!shift_jis && best.charset() != kEucJp) return false;
  if (!shift_jis && best.kana().ManyKana()) return false;
  return other.charset() == (shift_jis ? kEucJp : kShiftJis) &&
         other.kana().OnlyHalfwidthKatakana();
}

bool WonOverHalfwidthKatakana(const Reading& best,
                              const std::vector<Reading>& readings) {
  return std::any_of(readings.begin(), readings.end(), [&](const Reading& r) {
    return OverHalfwidthKatakana(best, r);
  });
}

// The readings still possible after a round: those that failed are out,
// and once the best has shown enough text, those far behind it.
void LeaveBehind(std::vector<Reading>& readings, bool& utf8_read_text) {
  for (const Reading& reading : readings) {
    if (reading.failed() && reading.charset() == kUtf8)
      utf8_read_text = reading.evidence().any_beyond_ascii();
  }
  std::erase_if(readings, [](const Reading& r) { return r.failed(); });
  const auto best = std::min_element(
      readings.begin(), readings.end(),
      [](const Reading& a, const Reading& b) { return a.bits() < b.bits(); });
  if (best == readings.end() || best->evidence().text_runs() < kSettlingRuns ||
      !best->evidence().Plausible())
    return;
  const Reading& leader = *best;
  const double bits = leader.bits();
  std::vector<Reading> kept;
  for (Reading& reading : readings) {
    const bool far = reading.bits() - bits >= kFarBehindBits;
    if (&reading == &leader || !far || OverHalfwidthKatakana(leader, reading))
      kept.push_back(std::move(reading));
  }
  readings = std::move(kept);
}

// One reading is left, but for a shadow of it, which is checked on only
// where that one fails (EUC-JP's rest may fail where eucJP-ms's does not).
bool Settled(const std::vector<Reading>& readings) {
  const auto standing =
      std::count_if(readings.begin(), readings.end(),
                    [&](const Reading& r) { return !Shadowed(r, readings); });
  return standing == 1 &&
         readings.front().evidence().text_runs() >= kSettlingRuns;
}

// Every reading side by side, a chunk at a time.
void ReadSideBySide(std::string_view bytes, std::vector<Reading>& readings,
                    bool& utf8_read_text) {
  TextBuffer chunk;
  std::size_t limit = readings.empty() ? bytes.size() : readings.front().at();
  while (std::any_of(readings.begin(), readings.end(),
                     [&](const Reading& r) { return !r.done(bytes); })) {
    limit = std::min(bytes.size(), limit + kChunkBytes);
    for (Reading& reading : readings) reading.ScoreTo(bytes, limit, chunk);
    LeaveBehind(readings, utf8_read_text);
    if (Settled(readings)) {
      // In their order, so a shadow sees whether the one before it failed.
      for (Reading& reading : readings) {
        if (!Shadowed(reading, readings)) reading.CheckRest(bytes, chunk);
      }
      LeaveBehind(readings, utf8_read_text);
      return;
    }
  }
}

// The readings compared at the first byte beyond ASCII (`high`), or from the
// start where UTF-16 is a candidate too.
std::vector<Reading> Readings(std::string_view bytes, std::size_t high,
                              bool whole) {
  const std::string_view ascii = bytes.substr(0, high);
  const bool utf16 =
      high < kNotUtf16AsciiBytes || Holds(ascii, '\0') || MayBeUtf16(ascii);
  const std::size_t start = utf16 ? 0 : high;
  const char before = start > 0 ? bytes[start - 1] : '\0';
  std::vector<Reading> readings;
  for (const std::u16string_view charset : kReadingBeyondAscii) {
    readings.emplace_back(CodecOf(charset), start, before, whole);
    readings.back().line_ends().AddBytes(bytes.substr(0, start));
  }
  // It reads no byte beyond ASCII.
  if (high == bytes.size())
    readings.emplace_back(CodecOf(kIso2022Jp), 0, 0, whole);
  if (utf16) {
    for (const std::u16string_view charset : kUtf16Forms)
      readings.emplace_back(CodecOf(charset), 0, 0, whole);
  }
  return readings;
}

void Decide(std::vector<Reading> readings, bool few_beyond_ascii,
            Detection& detection) {
  if (readings.empty()) return Undecided(Doubt::kNoCharsetReadsIt, detection);
  std::vector<const Reading*> texts;
  for (const Reading& reading : readings) {
    if (IsText(reading, few_beyond_ascii)) texts.push_back(&reading);
  }
  if (texts.empty()) {
    // Read with the runs and the characters of text, but a few stray ones.
    const bool near_text = std::any_of(
        readings.begin(), readings.end(), [](const Reading& reading) {
          return reading.likelihood().BitsPerCharacter() <=
                 kMostBitsPerCharacter;
        });
    return Undecided(
        near_text ? Doubt::kNoJapaneseText : Doubt::kNoCharsetReadsIt,
        detection);
  }
  std::stable_sort(
      texts.begin(), texts.end(),
      [](const Reading* a, const Reading* b) { return a->bits() < b->bits(); });
  const Reading& best = *texts.front();
  const double bits = best.bits();
  const bool clear =
      texts.size() == 1 || texts[1]->bits() - bits >= kMarginBits;
  const bool katakana_tie = WonOverHalfwidthKatakana(best, readings);
  if (clear && !katakana_tie) return Decided(best, detection);
  Undecided(Doubt::kCloseReadings, detection);
  for (const Reading* reading : texts) {
    if (reading->bits() - bits < kMarginBits)
      detection.candidates.push_back(reading->charset());
  }
  // The reading as halfwidth katakana, whether it read as text or not.
  for (const Reading& reading : readings) {
    const bool tied = katakana_tie && (reading.charset() == kEucJp ||
                                       reading.charset() == kShiftJis);
    if (tied &&
        std::find(detection.candidates.begin(), detection.candidates.end(),
                  reading.charset()) == detection.candidates.end())
      detection.candidates.push_back(reading.charset());
  }
}

// Whether the bytes hold a run of UTF-8's kana and Japanese punctuation
// (three of E3 80-83 xx within a few characters), which Shift_JIS reads as
// rare kanji and more besides: lines of UTF-8 after lines of Shift_JIS,
// where Shift_JIS reads them all. Shift_JIS's own text holds such bytes
// seldom, and never so close together.
bool HoldsUtf8Kana(std::string_view bytes) {
  constexpr std::size_t kClose = 32;
  std::size_t before_last = 0;
  std::size_t last = 0;
  int found = 0;
  for (std::size_t at = 0;;) {
    const void* lead =
        std::memchr(bytes.data() + at, '\xE3', bytes.size() - at);
    if (lead == nullptr) return false;
    at = static_cast<const char*>(lead) - bytes.data() + 1;
    if (at + 2 > bytes.size()) return false;
    const auto second = static_cast<unsigned char>(bytes[at]);
    const auto third = static_cast<unsigned char>(bytes[at + 1]);
    if (second < 0x80 || second > 0x83 || third < 0x80 || third > 0xBF)
      continue;
    if (++found >= 3 && at - before_last <= kClose) return true;
    before_last = last;
    last = at;
  }
}

// Lines of UTF-8 beside lines of another charset are no one charset's text,
// whichever reads all the bytes.
void LookForMixedLines(std::string_view bytes, Detection& detection) {
  if (detection.charset == kUtf8) return;
  if (const auto other = CharsetMixedWithUtf8(bytes)) {
    Undecided(Doubt::kMixedUtf8AndOthers, detection);
    detection.candidates = {kUtf8, *other};
  }
}

void DecideBeyondAscii(std::string_view bytes, std::size_t high, bool whole,
                       Detection& detection) {
  std::vector<Reading> readings = Readings(bytes, high, whole);
  bool utf8_read_text = false;
  ReadSideBySide(bytes, readings, utf8_read_text);
  DropShadowed(readings);
  MergeSevenBitReadings(readings);
  // Bytes of ASCII alone read as Japanese in UTF-16 are its text already.
  const bool few_beyond_ascii =
      high < bytes.size() && FewBytesBeyondAscii(bytes);
  Decide(std::move(readings), few_beyond_ascii, detection);
  detection.ascii_alone = high == bytes.size() && !detection.charset.empty() &&
                          detection.charset != kIso2022Jp &&
                          detection.charset != kUtf16Le &&
                          detection.charset != kUtf16Be;
  if (utf8_read_text || detection.doubt == Doubt::kNoCharsetReadsIt ||
      (detection.charset == kShiftJis && HoldsUtf8Kana(bytes)))
    LookForMixedLines(bytes, detection);
}

void Detect(std::string_view bytes, bool whole, Detection& detection) {
  detection = Detection{};
  if (const auto marked = CharsetOfByteOrderMark(bytes)) {
    TextBuffer chunk;
    Reading reading(CodecOf(*marked), 0, 0, whole);
    reading.CheckRest(bytes, chunk);
    if (!reading.failed()) return Decided(reading, detection);
  }
  const std::size_t high = FirstBeyondAscii(bytes);
  if (high == bytes.size() && !Holds(bytes, '\0') && !MayBeUtf16(bytes))
    return DecideSevenBit(bytes, whole, detection);
  DecideBeyondAscii(bytes, high, whole, detection);
}

}  // namespace
}  // namespace detail

Status DetectCharset(std::string_view bytes, bool whole, Detection& detection) {
  try {
    detail::Detect(bytes, whole, detection);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::Failure(StatusCode::kOutOfMemory,
                           detail::DetectionOutOfMemoryMessage());
  }
}

}  // namespace textstream
