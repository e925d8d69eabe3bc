// Big inputs are cut into pieces that are converted side by side on the
// cores textconv may use, and read in blocks. Wherever the cuts fall, the
// result must be that of one pass from the start: on one core as on all,
// from a file or a pipe, in every build of the codecs the processor runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "charset_model/decode.h"
#include "processor_builds.h"
#include "run_textconv.h"

namespace {

using stream_support::AllowedCpus;
using textconv_test::Feed;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Lines in every set, each set's run broken by escapes that select none
// (and two in a row): far more of them than valid escapes, so that a cut
// that may fall at any escape would fall at one of them.
std::string EscapesAmongEverySet(std::size_t min_bytes) {
  static const std::string kStrayInKanji[] = {"\x1B(Z", "\x1B", "\x1B$A",
                                              "\x1B$(", "\x1B(B\x1B$B"};
  std::string bytes;
  for (std::size_t line = 0; bytes.size() < min_bytes; ++line) {
    bytes += "\x1B$B";
    for (std::size_t pair = 0; pair < 600; ++pair) {
      if (pair % 40 == 39)
        bytes += kStrayInKanji[(line + pair / 40) % std::size(kStrayInKanji)];
      bytes += "F|K\\";  // 日本
    }
    bytes += "\x1B(Ja\\b~\x1B(K\\~c";  // Roman: ¥ and ‾ on both sides
    bytes += "\x1B(I12\x1B";           // katakana, and an ESC alone
    bytes += "34";
    bytes += "\x1B(Bplain \\ text~\n";  // ASCII
  }
  return bytes;
}

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// This thread, and so the processes it starts, on the first `count` of
// `cpus`, until it ends.
class OnFirstCpus {
 public:
  OnFirstCpus(const std::vector<int>& cpus, std::size_t count) {
    CPU_ZERO(&before_);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
    EXPECT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
  }
  ~OnFirstCpus() { ::sched_setaffinity(0, sizeof before_, &before_); }
  OnFirstCpus(const OnFirstCpus&) = delete;
  OnFirstCpus& operator=(const OnFirstCpus&) = delete;

 private:
  cpu_set_t before_;
};

// The processes this one starts run the build `isa` of the codecs, until it
// ends.
class InBuild {
 public:
  explicit InBuild(const char* isa) {
    if (const char* portable = std::getenv("TEXTSTREAM_PORTABLE"))
      portable_ = portable;
    ::unsetenv("TEXTSTREAM_PORTABLE");
    ::setenv("TEXTSTREAM_ISA", isa, 1);
  }
  ~InBuild() {
    ::unsetenv("TEXTSTREAM_ISA");
    if (portable_) ::setenv("TEXTSTREAM_PORTABLE", portable_->c_str(), 1);
  }
  InBuild(const InBuild&) = delete;
  InBuild& operator=(const InBuild&) = delete;

 private:
  std::optional<std::string> portable_;
};

// The core counts to run on: each up to the most workers a conversion uses,
// and all.
std::vector<std::size_t> CoreCounts(const std::vector<int>& cpus) {
  std::vector<std::size_t> counts;
  for (std::size_t count = 1; count <= std::min<std::size_t>(cpus.size(), 8);
       ++count)
    counts.push_back(count);
  if (cpus.size() > 8) counts.push_back(cpus.size());
  return counts;
}

// An ISO-2022-JP file read past its errors gives the Encoding Standard's
// decoder's text with a U+FFFD for each error.
TEST(AnyCores, LossyIso2022JpGivesTheTextOfOnePass) {
  TempDir dir;
  const std::string bytes = EscapesAmongEverySet(9 * kMiB);
  WriteFileBytes(dir.path() / "in.jis", bytes);
  const std::u16string text = charset_model::DecodeIso2022JpReplacing(bytes);
  const std::string expected = Utf16Le(text);
  const std::size_t errors =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\uFFFD'));
  const std::string reported =
      std::to_string(errors) + " malformed sequences replaced";

  const std::vector<int> cpus = AllowedCpus();
  const std::vector<std::size_t> core_counts = CoreCounts(cpus);
  for (const char* isa : {"portable", "avx2", "avx512"}) {
    if (!textstream_test::ProcessorRunsBuild(isa)) continue;
    const InBuild build(isa);
    for (const std::size_t cores : core_counts) {
      const OnFirstCpus on(cpus, cores);
      for (const bool piped : {false, true}) {
        const auto outcome =
            piped ? RunTextconv({"-f", "iso-2022-jp", "-t", "utf-16le",
                                 "--malformed=replace"},
                                dir.path(), bytes, Feed::kPipe)
                  : RunTextconv({"-f", "iso-2022-jp", "-t", "utf-16le",
                                 "--malformed=replace", "in.jis"},
                                dir.path());
        const std::string run = std::string(isa) + " build, " +
                                std::to_string(cores) + " cores, " +
                                (piped ? "from a pipe" : "from a file");
        EXPECT_EQ(outcome.status, 0) << run << ": " << outcome.err;
        EXPECT_TRUE(outcome.out == expected) << run;
        EXPECT_NE(outcome.err.find(reported), std::string::npos)
            << run << ": " << outcome.err;
      }
    }
  }
}

// Halfwidth katakana written into ISO-2022-JP take the sound mark after
// them, though block, piece and chunk edges fall between the two: from UTF-8
// (pieces cut after line feeds) and from UTF-16 (cut between any units), the
// text shifted by 0 to 3 characters so that the edges fall everywhere in it.
TEST(AnyCores, HalfwidthKanaTakeTheirSoundMarksWhereverCut) {
  TempDir dir;
  // ｶﾞﾊﾟ日ｳﾞﾜﾞ｡ｶaｶﾞ and a line feed: ﾜ takes no mark, nor ｶ before "a".
  const std::u16string unit =
      u"\uFF76\uFF9E\uFF8A\uFF9F\u65E5\uFF73\uFF9E\uFF9C\uFF9E\uFF61"
      u"\uFF76a\uFF76\uFF9E\n";
  const std::string unit_written =
      "\x1B$B%,%QF|%t%o!+!#%+\x1B(Ba\x1B$B%,\x1B(B\n";
  const std::vector<int> cpus = AllowedCpus();
  for (const std::u16string pad : {u"", u"y", u"yz", u"yzw"}) {
    std::u16string text = pad;
    std::string expected(pad.begin(), pad.end());
    while (text.size() < 3 * kMiB) {
      text += unit;
      expected += unit_written;
    }
    WriteFileBytes(dir.path() / "in.utf-16le", Utf16Le(text));
    const auto utf8 = RunTextconv(
        {"-f", "utf-16le", "-t", "utf-8", "in.utf-16le"}, dir.path());
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    WriteFileBytes(dir.path() / "in.utf-8", utf8.out);
    for (const std::size_t cores :
         {std::size_t{1}, std::size_t{2}, cpus.size()}) {
      const OnFirstCpus on(cpus, std::min(cores, cpus.size()));
      for (const char* from : {"utf-8", "utf-16le"}) {
        const auto outcome = RunTextconv(
            {"-f", from, "-t", "iso-2022-jp", std::string("in.") + from},
            dir.path());
        const std::string run = std::string(from) + ", pad " +
                                std::to_string(pad.size()) + ", " +
                                std::to_string(cores) + " cores";
        EXPECT_EQ(outcome.status, 0) << run << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << run;
        EXPECT_TRUE(outcome.out == expected) << run;
      }
    }
  }
}

// Where the end of `text` stands, by lines and columns, counting a CR, an
// LF and a CR LF as one line end each (all of `text` is ASCII).
std::string PlaceOfTheEnd(std::string_view text) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ends_line =
        text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
    if (ends_line) {
      ++line;
      column = 1;
    } else if (text[i] != '\n') {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A character the output lacks is placed by its line and column, though the
// CR LFs before it are cut between their CR and LF at every block, piece
// and chunk edge (all at even offsets, and each CR at an odd one).
TEST(AnyCores, PlacesCountEveryLineEndOnce) {
  TempDir dir;
  std::string before = "x";
  while (before.size() < 5 * kMiB) {
    for (int k = 0; k < 1000; ++k) before += "\r\n";
    before += "\ry";  // a lone CR
  }
  before += "\n\rab";
  WriteFileBytes(dir.path() / "in.txt", before + "\xC3\xA9");
  const std::string place = PlaceOfTheEnd(before);
  const std::string failed =
      "textconv: in.txt: cannot write U+00E9 \"\xC3\xA9\" "
      "in shift_jis: the character at " +
      place + " has no code in this charset\n";
  const std::string replaced =
      "textconv: in.txt: 1 character replaced, U+00E9 at " + place + "\n";

  const std::vector<int> cpus = AllowedCpus();
  for (const std::size_t cores : CoreCounts(cpus)) {
    const OnFirstCpus on(cpus, cores);
    const std::string run = std::to_string(cores) + " cores";
    const auto strict =
        RunTextconv({"-f", "utf-8", "-t", "sjis", "in.txt"}, dir.path());
    EXPECT_EQ(strict.status, 1) << run;
    EXPECT_EQ(strict.err, failed) << run;
    const auto lossy = RunTextconv(
        {"-f", "utf-8", "-t", "sjis", "--unmappable=replace", "in.txt"},
        dir.path());
    EXPECT_EQ(lossy.status, 0) << run;
    EXPECT_EQ(lossy.err, replaced) << run;
  }
}

}  // namespace
