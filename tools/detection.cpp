#include "detection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "charset_names.h"
#include "file_failure.h"
#include "japanese_likelihood.h"
#include "line_end_tally.h"
#include "textstream/native_path.h"
#include "textstream/status.h"
#include "textstream/stream.h"
#include "textstream/stream_closer.h"

namespace textconv {
namespace {

// A reading is chosen only when it is this many bits (odds of about 1000 to
// 1) more likely than the next; closer ones are all named as candidates.
constexpr double kMarginBits = 10;
// Beyond this a reading is not taken for text at all, even as the only one:
// real text, kanji-heavy or full of markup, stays far below it.
constexpr double kMostBitsPerCharacter = 20;
// Read back in pieces, so that no reading is held twice in memory.
constexpr std::int64_t kPieceUnits = std::int64_t{1} << 16;

// In the order in which equally likely readings are named; an empty file is
// utf-8, as every charset reads it alike.
constexpr std::array<std::u16string_view, 7> kCharsets = {
    textstream::kUtf8,      textstream::kShiftJis, textstream::kEucJp,
    textstream::kIso2022Jp, textstream::kUtf16Le,  textstream::kUtf16Be,
    textstream::kEucJpMs};

// Halfwidth katakana are one byte in Shift_JIS and 0x8E and one byte in
// EUC-JP, so a text of them alone reads as ordinary kanji in the other
// charset; the likelihood cannot be trusted to tell the two apart then.
// Only the kana of a reading as EUC-JP vouch for it: written Japanese is
// full of them, and the halfwidth ones of Shift_JIS seldom pair into them.
struct KanaCensus {
  std::uint64_t beyond_ascii = 0;
  std::uint64_t halfwidth_katakana = 0;
  std::uint64_t kana = 0;  // hiragana and katakana

  void Add(std::u16string_view text) {
    for (const char16_t unit : text) {
      beyond_ascii += unit >= 0x80;
      halfwidth_katakana += unit >= 0xFF61 && unit <= 0xFF9F;
      // Not the long-vowel and iteration marks of JIS row 1, which pair
      // from halfwidth punctuation too.
      kana += (unit >= 0x3041 && unit <= 0x3096) ||
              (unit >= 0x30A1 && unit <= 0x30FA);
    }
  }
  bool OnlyHalfwidthKatakana() const {
    return halfwidth_katakana > 0 && halfwidth_katakana == beyond_ascii;
  }
  // Two or more, and at least a third of what is not ASCII.
  bool ManyKana() const { return kana >= 2 && kana * 3 >= beyond_ascii; }
};

struct Reading {
  std::u16string_view charset;
  std::int64_t units = 0;
  JapaneseLikelihood likelihood;
  LineEndTally line_ends;
  KanaCensus kana;
};

void Check(const textstream::Status& status, const Input& input) {
  if (!status.ok())
    throw FileFailure(input.shown,
                      WithoutFileName(status.message(), input.native));
}

void Score(textstream::Stream& stream, const Input& input, Reading& reading) {
  Check(stream.GetSize(reading.units), input);
  std::u16string piece;
  do {
    Check(stream.ReadText(kPieceUnits, piece), input);
    reading.likelihood.Add(piece);
    reading.line_ends.Add(piece);
    reading.kana.Add(piece);
  } while (!piece.empty());
}

// The prefix as a file the component can load, held in memory (never on
// disk), and shortened for a reading that the prefix's end cut short.
class PrefixFile {
 public:
  PrefixFile(const std::string& bytes, const Input& input)
      : bytes_(bytes), input_(input) {
    fd_ = ::memfd_create("textconv-detection", MFD_CLOEXEC);
    if (fd_ < 0) Fail();
    path_ = textstream::PathFromNative("/dev/fd/" + std::to_string(fd_));
    Show(bytes.size());
  }
  ~PrefixFile() { ::close(fd_); }
  PrefixFile(const PrefixFile&) = delete;
  PrefixFile& operator=(const PrefixFile&) = delete;

  const std::u16string& path() const { return path_; }

  // Makes the file the first `size` bytes of the prefix.
  void Show(std::size_t size) {
    if (size < shown_ && ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      Fail();
    for (; shown_ < size;) {
      const ssize_t put = ::pwrite(fd_, bytes_.data() + shown_, size - shown_,
                                   static_cast<off_t>(shown_));
      if (put < 0 && errno != EINTR) Fail();
      if (put > 0) shown_ += static_cast<std::size_t>(put);
    }
    shown_ = size;
  }

 private:
  [[noreturn]] void Fail() const {
    throw FileFailure(input_.shown,
                      std::string("cannot hold the bytes to detect: ") +
                          std::strerror(errno));
  }

  const std::string& bytes_;
  const Input& input_;
  int fd_ = -1;
  std::u16string path_;
  std::size_t shown_ = 0;
};

// Nothing when the bytes are not valid in `charset`.
std::optional<Reading> ReadingOf(std::u16string_view charset,
                                 const std::u16string& path,
                                 const Input& input) {
  textstream::StreamPtr stream;
  Check(textstream::CoStream::Create(stream), input);
  textstream::StreamCloser close(stream);
  Check(stream->Open(textstream::kNoSource, textstream::adModeUnknown,
                     textstream::adOpenStreamUnspecified, u"", u""),
        input);
  Check(stream->Position(0), input);
  Check(stream->Charset(charset), input);
  const textstream::Status loaded = stream->LoadFromFile(path);
  if (loaded.code() == textstream::StatusCode::kMalformedInput)
    return std::nullopt;
  Check(loaded, input);
  Reading reading;
  reading.charset = charset;
  Score(*stream, input, reading);
  return reading;
}

// A prefix that is not the whole input may end inside a character (or an
// escape sequence): the reading of the bytes before it counts.
std::optional<Reading> ReadingIn(std::u16string_view charset,
                                 const InputPrefix& prefix, PrefixFile& file,
                                 const Input& input) {
  constexpr std::size_t kLongestCut = 3;
  const std::size_t size = prefix.bytes().size();
  const std::size_t cuts = prefix.whole() ? 0 : std::min(kLongestCut, size);
  std::optional<Reading> reading;
  for (std::size_t cut = 0; cut <= cuts && !reading; ++cut) {
    file.Show(size - cut);
    reading = ReadingOf(charset, file.path(), input);
  }
  file.Show(size);
  return reading;
}

std::optional<std::u16string_view> CharsetOfByteOrderMark(
    std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) return textstream::kUtf8;
  if (head.starts_with("\xFF\xFE")) return textstream::kUtf16Le;
  if (head.starts_with("\xFE\xFF")) return textstream::kUtf16Be;
  return std::nullopt;
}

std::vector<Reading>::iterator Find(std::vector<Reading>& readings,
                                    std::u16string_view charset) {
  return std::find_if(readings.begin(), readings.end(),
                      [&](const Reading& r) { return r.charset == charset; });
}

void Drop(std::vector<Reading>& readings, std::u16string_view charset) {
  if (auto found = Find(readings, charset); found != readings.end())
    readings.erase(found);
}

// Seven-bit bytes read the same in every charset but UTF-16, unless they
// hold ISO-2022-JP's escapes, which only ISO-2022-JP reads as such. Either
// way the ASCII-compatible readings are one text, or one right and the
// others showing raw escapes.
void MergeSevenBitReadings(std::vector<Reading>& readings) {
  const auto iso = Find(readings, textstream::kIso2022Jp);
  if (iso == readings.end()) return;
  const auto utf8 = Find(readings, textstream::kUtf8);
  // An escape is three bytes that read as no character.
  const bool has_escapes = utf8 == readings.end() || iso->units < utf8->units;
  if (has_escapes) {
    Drop(readings, textstream::kUtf8);
  } else {
    Drop(readings, textstream::kIso2022Jp);
  }
  Drop(readings, textstream::kShiftJis);
  Drop(readings, textstream::kEucJp);
}

// Whether `best` won over a reading of the same bytes as halfwidth katakana
// alone, of Shift_JIS over EUC-JP or the other way round: such a win says
// nothing, as explained at KanaCensus.
bool WonOverHalfwidthKatakana(const Reading& best,
                              const std::vector<Reading>& readings) {
  const bool shift_jis = best.charset == textstream::kShiftJis;
  if (!shift_jis && best.charset != textstream::kEucJp) return false;
  const std::u16string_view other =
      shift_jis ? textstream::kEucJp : textstream::kShiftJis;
  if (!shift_jis && best.kana.ManyKana()) return false;
  return std::any_of(readings.begin(), readings.end(), [&](const Reading& r) {
    return r.charset == other && r.kana.OnlyHalfwidthKatakana();
  });
}

Detection Decide(std::vector<Reading> readings) {
  Detection detection;
  if (readings.empty()) return detection;
  std::stable_sort(readings.begin(), readings.end(),
                   [](const Reading& a, const Reading& b) {
                     return a.likelihood.bits() < b.likelihood.bits();
                   });
  const Reading& best = readings.front();
  const bool plausible =
      best.likelihood.BitsPerCharacter() <= kMostBitsPerCharacter;
  const bool clear =
      readings.size() == 1 ||
      readings[1].likelihood.bits() - best.likelihood.bits() >= kMarginBits;
  const bool katakana_tie = WonOverHalfwidthKatakana(best, readings);
  if (best.units == 0 || (plausible && clear && !katakana_tie)) {
    detection.charset = best.charset;
    detection.line_ends = best.line_ends.Kind();
    return detection;
  }
  for (const Reading& reading : readings) {
    const bool close =
        reading.likelihood.bits() - best.likelihood.bits() < kMarginBits;
    const bool tied =
        katakana_tie && (reading.charset == textstream::kEucJp ||
                         reading.charset == textstream::kShiftJis);
    if (!plausible || close || tied)
      detection.candidates.push_back(reading.charset);
  }
  return detection;
}

}  // namespace

Detection DetectCharset(const InputPrefix& prefix, const Input& input) {
  PrefixFile file(prefix.bytes(), input);
  if (const auto marked = CharsetOfByteOrderMark(prefix.bytes())) {
    if (const auto reading = ReadingIn(*marked, prefix, file, input))
      return Detection{marked, {}, reading->line_ends.Kind()};
  }
  std::vector<Reading> readings;
  for (const std::u16string_view charset : kCharsets) {
    if (auto reading = ReadingIn(charset, prefix, file, input))
      readings.push_back(std::move(*reading));
  }
  // eucJP-ms reads what EUC-JP reads alike but for rare codes; it is named
  // only for a text that needs its own (its IBM extensions, a C1 control).
  if (Find(readings, textstream::kEucJp) != readings.end())
    Drop(readings, textstream::kEucJpMs);
  MergeSevenBitReadings(readings);
  return Decide(std::move(readings));
}

}  // namespace textconv

namespace textconv {

std::string CandidateList(const Detection& detection) {
  if (detection.candidates.empty()) return "none";
  std::string list;
  for (const std::u16string_view charset : detection.candidates) {
    if (!list.empty()) list += ", ";
    list += CharsetText(charset);
  }
  return list;
}

}  // namespace textconv
