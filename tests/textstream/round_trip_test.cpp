// Real Japanese text, Debian's Japanese manual pages (manpages-ja), through
// every pair of charsets with the calls one conversion of the program makes,
// and back. The text of each pair is reduced to what both charsets hold;
// after that, nothing may change but the one-way mappings (¥ and ‾ to \ and ~
// in Shift_JIS and EUC-JP, halfwidth katakana to fullwidth in ISO-2022-JP,
// the JIS-standard forms to the Windows forms).
#include "charset_model/round_trip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charset_model/encode.h"
#include "test_support.h"

namespace textstream_test {
namespace {

const char kManualFolder[] = "/usr/share/man/ja";

std::string Gunzip(const std::filesystem::path& file) {
  gzFile in = ::gzopen(file.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + file.string());
  std::string out;
  char buffer[1 << 16];
  for (int got; (got = ::gzread(in, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::gzclose(in);
  return out;
}

std::vector<std::filesystem::path> ManualPages() {
  std::vector<std::filesystem::path> pages;
  if (!std::filesystem::is_directory(kManualFolder)) return pages;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(kManualFolder)) {
    if (entry.is_regular_file() && !entry.is_symlink() &&
        entry.path().extension() == ".gz") {
      pages.push_back(entry.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

struct Corpus {
  std::u32string text;
  std::size_t pages = 0;
  std::size_t distinct = 0;
};

// Whole pages up to a few hundred thousand characters, the first with CRLF
// line ends, then from every page each line that brings a character not seen
// before: every character of the manual in its context, at a size that keeps
// the suite fast.
Corpus ManualCorpus() {
  constexpr std::size_t kWholePagesSize = 300000;
  Corpus corpus;
  std::vector<bool> seen(0x110000);
  const auto see = [&](char32_t c) {
    const bool novel = !seen[c];
    if (novel) ++corpus.distinct;
    seen[c] = true;
    return novel;
  };
  for (const std::filesystem::path& page : ManualPages()) {
    const std::u32string text = ToCodePoints(Utf16FromUtf8(Gunzip(page)));
    ++corpus.pages;
    const bool whole = corpus.text.size() < kWholePagesSize;
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find(U'\n', begin);
      end = end == std::u32string::npos ? text.size() : end + 1;
      const std::u32string_view line(text.data() + begin, end - begin);
      bool novel = false;
      for (const char32_t c : line) novel |= see(c);
      if (whole || novel) {
        corpus.text += line;
        if (corpus.pages == 1 && line.back() == U'\n') {
          corpus.text.insert(corpus.text.size() - 1, 1, U'\r');
        }
      }
      begin = end;
    }
  }
  // Characters beyond the BMP, which only the Unicode charsets hold.
  const std::u32string beyond_the_bmp = U"𠮟る、𩸽を食べる。\U0001F600\n";
  for (const char32_t c : beyond_the_bmp) see(c);
  corpus.text += beyond_the_bmp;
  return corpus;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = ManualCorpus();
  return corpus;
}

std::u32string HeldByBoth(std::u32string_view text, Charset a, Charset b) {
  std::u32string held;
  for (const char32_t c : text) {
    if (model::Holds(a, c) && model::Holds(b, c)) held += c;
  }
  return held;
}

std::u32string AfterSavingIn(Charset charset, std::u32string text) {
  for (char32_t& c : text) c = model::ReadBack(charset, c);
  return text;
}

// Exactly the calls of one conversion command: read stream loads FROM,
// write stream gets a copy of its text and saves it in TO.
void Convert(Charset from, const std::filesystem::path& input, Charset to,
             const std::filesystem::path& output) {
  textstream::StreamPtr read = OpenStream(Name(from));
  Require(read->LoadFromFile(PathArg(input)), "LoadFromFile");
  textstream::StreamPtr write = OpenStream(Name(to));
  Require(read->Position(0), "Position(0)");
  Require(read->CopyTo(write.get(), textstream::adCopyAll), "CopyTo");
  Require(write->SaveToFile(PathArg(output), textstream::adSaveCreateOverWrite),
          "SaveToFile");
  Require(write->Close(), "Close");
  Require(read->Close(), "Close");
}

std::u32string LoadAs(Charset charset, const std::filesystem::path& file) {
  textstream::StreamPtr stream = OpenStream(Name(charset));
  Require(stream->LoadFromFile(PathArg(file)), "LoadFromFile");
  return ToCodePoints(WholeText(*stream));
}

// The line of `expected` where `got` first differs, for a readable failure.
std::string FirstDifference(const std::u32string& got,
                            const std::u32string& expected) {
  const auto [g, e] =
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(e - expected.begin());
  const std::size_t line_start = expected.rfind(U'\n', at == 0 ? 0 : at - 1);
  const std::size_t from =
      line_start == std::u32string::npos ? 0 : line_start + 1;
  return "first difference at character " + std::to_string(at) +
         (g != got.end() ? " (got " + CodePointName(*g) + ")" : "") +
         ", in the line: " +
         Utf8(FromCodePoints(std::u32string_view(expected).substr(from, 80)));
}

// glibc's converter for each charset, with the byte-order mark the
// component writes in front.
struct GlibcForm {
  const char* name;
  std::string mark;
};

GlibcForm GlibcFormOf(Charset charset) {
  switch (charset) {
    case Charset::kShiftJis:
      return {"CP932", ""};
    case Charset::kEucJp:
      return {"EUC-JP-MS", ""};
    case Charset::kIso2022Jp:
      return {"ISO-2022-JP", ""};
    case Charset::kUtf16Le:
      return {"UTF-16LE", "\xFF\xFE"};
    case Charset::kUtf16Be:
      return {"UTF-16BE", "\xFE\xFF"};
    case Charset::kUtf8:
      break;
  }
  return {"UTF-8", "\xEF\xBB\xBF"};
}

// One conversion of the window's and the one back.
struct Trip {
  Charset from;
  Charset to;
};

void PrintTo(const Trip& trip, std::ostream* out) {
  *out << Utf8(Name(trip.from)) << " -> " << Utf8(Name(trip.to)) << " -> "
       << Utf8(Name(trip.from));
}

std::vector<Trip> EveryTrip() {
  std::vector<Trip> trips;
  for (const Charset from : model::kAllCharsets) {
    for (const Charset to : model::kAllCharsets) {
      if (to != from) trips.push_back({from, to});
    }
  }
  return trips;
}

class ManualPagesConverted : public testing::TestWithParam<Trip> {};

TEST_P(ManualPagesConverted, ComeBackChangedOnlyByTheOneWayMappings) {
  const Corpus& corpus = TheCorpus();
  ASSERT_GT(corpus.pages, 100u) << "install manpages-ja (scripts/packages.txt)";
  const auto [from, to] = GetParam();
  const std::u32string text = HeldByBoth(corpus.text, from, to);
  TempDir dir;
  const std::filesystem::path source = dir / "source.txt";
  const std::filesystem::path there = dir / "there.txt";
  const std::filesystem::path back = dir / "back.txt";

  textstream::StreamPtr writer = OpenStream(Name(from));
  Require(writer->WriteText(FromCodePoints(text)), "WriteText");
  Require(
      writer->SaveToFile(PathArg(source), textstream::adSaveCreateOverWrite),
      "SaveToFile");
  const std::u32string in_from = AfterSavingIn(from, text);

  Convert(from, source, to, there);
  const std::u32string in_to = AfterSavingIn(to, in_from);
  const std::u32string got_there = LoadAs(to, there);
  EXPECT_TRUE(got_there == in_to) << FirstDifference(got_there, in_to);

  Convert(to, there, from, back);
  const std::u32string in_from_again = AfterSavingIn(from, in_to);
  const std::u32string got_back = LoadAs(from, back);
  EXPECT_TRUE(got_back == in_from_again)
      << FirstDifference(got_back, in_from_again);
}

INSTANTIATE_TEST_SUITE_P(ThereAndBack, ManualPagesConverted,
                         testing::ValuesIn(EveryTrip()),
                         [](const testing::TestParamInfo<Trip>& info) {
                           return NameInTests(info.param.from) + "To" +
                                  NameInTests(info.param.to);
                         });

class ManualPagesFrom : public testing::TestWithParam<Charset> {};

// The manual as glibc writes it, leaving out the characters where glibc's
// converter is known to write other bytes (see the index character tests).
TEST_P(ManualPagesFrom, AreWrittenAsGlibcWritesThem) {
  const Corpus& corpus = TheCorpus();
  ASSERT_GT(corpus.pages, 100u) << "install manpages-ja (scripts/packages.txt)";
  const Charset charset = GetParam();
  const GlibcForm glibc_form = GlibcFormOf(charset);
  Iconv glibc(glibc_form.name, "UTF-16LE");

  std::vector<char> agrees(0x110000, -1);  // unknown yet
  std::u32string text;
  for (const char32_t c : corpus.text) {
    if (agrees[c] < 0) {
      // After ¥ and ‾ glibc's ISO-2022-JP goes back to ASCII sooner than the
      // standard does (see Iso2022JpRoman).
      const bool roman =
          charset == Charset::kIso2022Jp && (c == 0xA5 || c == 0x203E);
      agrees[c] = model::Holds(charset, c) && !roman &&
                  (model::IsUnicode(charset) ||
                   model::BytesAlone(charset, c) ==
                       IconvEncode(glibc, FromCodePoints({&c, 1})));
    }
    if (agrees[c]) text += c;
  }
  EXPECT_GT(text.size(), corpus.text.size() * 95 / 100);

  TempDir dir;
  const Encoded ours =
      EncodeWithStream(dir, Name(charset), FromCodePoints(text));
  ASSERT_TRUE(ours.status.ok()) << ours.status.message();
  const std::optional<std::string> theirs =
      IconvEncode(glibc, FromCodePoints(text));
  ASSERT_TRUE(theirs.has_value());
  const std::string expected = glibc_form.mark + *theirs;
  const auto [o, e] = std::mismatch(ours.bytes.begin(), ours.bytes.end(),
                                    expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(o - ours.bytes.begin());
  EXPECT_TRUE(ours.bytes == expected)
      << "first difference at byte " << at << ": ours "
      << Hex(ours.bytes.substr(at, 12)) << ", glibc "
      << Hex(expected.substr(at, 12));
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, ManualPagesFrom,
                         testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

// The reduction must leave real work: most of the manual in every charset.
TEST(ManualCorpus, IsLargeAndMostlyHeldByEveryCharset) {
  const Corpus& corpus = TheCorpus();
  ASSERT_GT(corpus.pages, 100u) << "install manpages-ja (scripts/packages.txt)";
  EXPECT_GT(corpus.text.size(), 300000u);
  EXPECT_GT(corpus.distinct, 2000u);
  for (const Charset charset : model::kAllCharsets) {
    const std::size_t held = HeldByBoth(corpus.text, charset, charset).size();
    EXPECT_GT(held, corpus.text.size() * 95 / 100) << Utf8(Name(charset));
  }
}

}  // namespace
}  // namespace textstream_test
