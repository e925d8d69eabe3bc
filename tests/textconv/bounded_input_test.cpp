// textconv reads an input of any size or kind in memory that does not grow
// with it: detection decides from a bounded prefix, standard input is never
// copied aside, and a conversion streams. Each case runs a shell pipeline and
// reads the time and peak memory of it from the kernel (wait4).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_textconv.h"

namespace {

using textconv_test::BytesOrMissing;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

constexpr long kMiB = 1 << 20;

// AddressSanitizer's shadow memory and quarantine are no measure of the
// program's own, and it reserves more address space than any limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// What a conversion may hold at most, whatever its input.
constexpr long kBoundKiB = 64 * 1024;

// "日本語のテキスト\n".
const std::string kShiftJisLine =
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n";
const std::string kUtf8Text =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"
    "\xE3\x82\xB9\xE3\x83\x88";

struct Measured {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;  // of the largest process of the pipeline
};

// Runs `script` with sh in `folder`; $TEXTCONV is the program.
Measured RunShell(const std::string& script,
                  const std::filesystem::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::setenv("TEXTCONV", TEXTCONV_PATH, 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
    ::_exit(127);
  }
  Measured measured;
  int wait_status = 0;
  rusage usage{};
  ::wait4(pid, &wait_status, 0, &usage);
  measured.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  measured.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  measured.peak_kib = usage.ru_maxrss;
  return measured;
}

std::string Text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 4 GiB file, sparse past its first megabytes of Shift_JIS text, with a
// byte Shift_JIS does not accept right after the text: detection reads only
// the start, and the conversion fails at that byte's exact offset.
TEST(BoundedInput, A4GiBFileIsDecidedFromItsStart) {
  TempDir dir;
  std::string text;
  while (text.size() < 5 * kMiB) text += kShiftJisLine;
  WriteFileBytes(dir / "big.txt", text + "\xFF");
  std::filesystem::resize_file(dir / "big.txt", std::uintmax_t{4} << 30);

  const Measured detect =
      RunShell("\"$TEXTCONV\" --detect big.txt > detected", dir.path());
  EXPECT_EQ(detect.status, 0);
  EXPECT_EQ(Text(dir / "detected"), "big.txt: cp932 (LF)\n");
  EXPECT_LT(detect.seconds, 10);
  if (!kSanitized) {
    EXPECT_LT(detect.peak_kib, kBoundKiB);
  }

  const Measured convert = RunShell(
      "\"$TEXTCONV\" -f auto -t utf-8 -o out.txt big.txt 2> err", dir.path());
  EXPECT_EQ(convert.status, 1);
  EXPECT_EQ(Text(dir / "err"),
            "textconv: big.txt: cannot read as shift_jis: malformed input at "
            "byte offset " +
                std::to_string(text.size()) + " (bytes FF 00 00 00)\n");
  EXPECT_EQ(BytesOrMissing(dir / "out.txt"), "<missing>");
  EXPECT_LT(convert.seconds, 10);
  if (!kSanitized) {
    EXPECT_LT(convert.peak_kib, kBoundKiB);
  }
}

// Standard input that never ends: -f auto decides from its start and
// converts the rest as it comes, keeping nothing in $TMPDIR. What a pipe as
// the output holds back before it streams stays within the bound.
TEST(BoundedInput, EndlessStandardInputIsConvertedAsItComes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  const Measured run =
      RunShell("yes '" + kUtf8Text +
                   "' | TMPDIR=tmp \"$TEXTCONV\" -f auto -t shift_jis 2> err |"
                   " head -c 200000000 | wc -c > count",
               dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::stol(Text(dir / "count")), 200000000);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  if (!kSanitized) {
    EXPECT_LT(run.peak_kib, kBoundKiB);
  }
}

// Gigabytes through a pipe into a file, in bounded memory.
TEST(BoundedInput, GigabytesFromAPipeConvertInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "measures the memory of a plain build";
  TempDir dir;
  constexpr long kLines = 150'000'000;  // 2.55 GB of Shift_JIS
  const Measured run = RunShell(
      "yes '" + kShiftJisLine.substr(0, kShiftJisLine.size() - 1) +
          "' | head -c " + std::to_string(kLines * kShiftJisLine.size()) +
          " | \"$TEXTCONV\" -f shift_jis -t utf-8 --no-bom -o out.txt",
      dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.txt"),
            static_cast<std::uintmax_t>(kLines) * (kUtf8Text.size() + 1));
  EXPECT_LT(run.peak_kib, kBoundKiB);
}

// Past the part of the output a pipe holds back, a late failure says how
// much had already gone out.
TEST(BoundedInput, ALateFailureSaysWhatWasAlreadySent) {
  TempDir dir;
  WriteFileBytes(dir / "late.txt",
                 std::string(80 * kMiB, 'a') + "\xE0\xB8\x81");  // U+0E01
  const Measured run = RunShell(
      "\"$TEXTCONV\" -f utf-8 -t shift_jis late.txt 2> err | wc -c > count",
      dir.path());
  EXPECT_EQ(run.status, 0);  // wc's
  const std::string sent = std::to_string(std::stol(Text(dir / "count")));
  EXPECT_GT(std::stol(sent), 64 * kMiB);
  EXPECT_EQ(Text(dir / "err"),
            "textconv: late.txt: cannot write U+0E01 \"\xE0\xB8\x81\" in "
            "shift_jis: the character at line 1, column 83886081 has no code "
            "in this charset (" +
                sent +
                " bytes had already been written to (standard output))\n");
}

// Under an address-space limit the conversion uses fewer workers rather
// than fail, from a file and from a pipe.
TEST(BoundedInput, AnAddressSpaceLimitShrinksTheWorkers) {
  if (kSanitized) GTEST_SKIP() << "a sanitized build needs more address space";
  TempDir dir;
  std::string text;
  while (text.size() < 200'000'000) text += kUtf8Text + "\n";
  WriteFileBytes(dir / "in.txt", text);
  const Measured run = RunShell(
      "ulimit -v 600000 && \"$TEXTCONV\" -f utf-8 -t utf-16le -o a.txt in.txt"
      " && \"$TEXTCONV\" -f auto -t utf-16le < in.txt > b.txt && cmp a.txt "
      "b.txt",
      dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "a.txt"),
            text.size() / (kUtf8Text.size() + 1) * 18);
}

// The process's own output named as an input is used as the descriptor it
// is, in detection as in conversion, never opened again for reading (which
// would wait for ever on what the process itself writes).
TEST(BoundedInput, TheProcessOwnOutputIsNotReopened) {
  TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--detect", "/dev/fd/1"},
        {"-f", "auto", "-t", "utf-8", "/dev/fd/1"},
        {"-f", "utf-8", "-t", "utf-8", "/dev/fd/1"}}) {
    const auto outcome = RunTextconv(arguments, dir.path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "textconv: /dev/fd/1: cannot read: Bad file descriptor\n");
  }
}

}  // namespace
