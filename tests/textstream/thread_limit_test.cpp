// A system that gives no more threads: the user is at the limit of their
// processes (ulimit -u), as on a crowded machine or in a tight container.
// Big conversions, which otherwise work in pieces side by side and write
// one block while encoding the next, must then run on the caller's thread
// alone and give exactly what they give with threads: no crash, no hang,
// no lost piece.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "test_support.h"

namespace textstream_test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Over two 16 MiB read blocks in either input, so that the loads read in
// slices and the saves encode in pieces on every worker.
constexpr std::size_t kUnits = std::size_t{18} << 20;

// Kana, kanji and ASCII lines that every charset holds.
std::u16string BigText() {
  static constexpr std::u16string_view kLine =
      u"日本語のテキスト、カタカナとひらがな。ASCII 0123456789\n";
  std::u16string text;
  text.reserve(kUnits + kLine.size());
  while (text.size() < kUnits) text += kLine;
  return text;
}

// Leaves this process no new thread or process. Root is not held to the
// limit, so a root process first becomes "nobody", which also counts the
// processes of a user with none of its own.
bool RefuseNewThreads() {
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                           ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
    return false;
  }
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

bool ThreadStarts() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The whole conversion, as the window and textconv make it.
textstream::Status Convert(std::u16string_view from,
                           const std::filesystem::path& input,
                           std::u16string_view to,
                           const std::filesystem::path& output) {
  textstream::StreamPtr source = OpenStream(from);
  if (auto loaded = source->LoadFromFile(PathArg(input)); !loaded.ok()) {
    return loaded;
  }
  textstream::StreamPtr target = OpenStream(to);
  if (auto copied = source->CopyTo(target.get(), textstream::adCopyAll);
      !copied.ok()) {
    return copied;
  }
  return target->SaveToFile(PathArg(output), textstream::adSaveCreateOverWrite);
}

struct Conversion {
  const char* label;
  std::u16string_view from;
  std::u16string_view to;
};

class WithoutNewThreads : public testing::TestWithParam<Conversion> {};

TEST_P(WithoutNewThreads, BigConversionGivesWhatItGivesWithThreads) {
  const Conversion& c = GetParam();
  TempDir dir;
  const std::u16string text = BigText();
  const std::filesystem::path input = dir / "in.txt";
  const std::filesystem::path output = dir / "out.txt";
  textstream::StreamPtr writer = OpenStream(c.from);
  Require(writer->WriteText(text), "writing the text");
  Require(writer->SaveToFile(PathArg(input), textstream::adSaveCreateOverWrite),
          "saving the input");
  Require(Convert(c.from, input, c.to, dir / "expected.txt"),
          "converting with threads");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNogroup), 0);
  }

  const Report report = RunInChild([&]() -> Report {
    if (!RefuseNewThreads()) return {"could not lower the process limit"};
    if (ThreadStarts()) return {"a thread still starts under the limit"};
    const textstream::Status converted = Convert(c.from, input, c.to, output);
    return {converted.ok() ? "ok" : converted.message()};
  });
  ASSERT_EQ(report, Report{"ok"});
  EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(dir / "expected.txt"));
}

// A load read in slices and a save from held bytes; a load in place into a
// text and a save from that text.
INSTANTIATE_TEST_SUITE_P(
    Conversions, WithoutNewThreads,
    testing::Values(Conversion{"ShiftJisToUtf8", kShiftJis, kUtf8},
                    Conversion{"Utf16LeToEucJp", kUtf16Le, kEucJp}),
    LabelParamName());

}  // namespace
}  // namespace textstream_test
