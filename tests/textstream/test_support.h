// Shared fixtures for the text stream tests: temporary folders, file bytes,
// streams opened the way the program opens them, glibc's iconv(3) as an
// independent converter to compare against, the reference model of the
// charsets, and names for parameterised tests.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset_model/charset.h"
#include "charset_model/message_terms.h"
#include "charset_model/unicode.h"
#include "stream_support.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/status.h"
#include "textstream/stream.h"

namespace charset_model {
// Failure output shows a charset by the name the stream takes.
void PrintTo(Charset charset, std::ostream* out);
}  // namespace charset_model

namespace textstream_test {

// Whether the tests run under AddressSanitizer, whose shadow memory takes
// more address space than any limit on it a test may set.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

namespace model = charset_model;
using model::Charset;
using model::CodePointName;
using model::FromCodePoints;
using model::NamesCodePoint;
using model::NamesNumber;
using model::ToCodePoints;

using textstream::kEucJp;
using textstream::kIso2022Jp;
using textstream::kShiftJis;
using textstream::kUtf16Be;
using textstream::kUtf16Le;
using textstream::kUtf8;

// Streams opened the way the program opens them, and whole files. Require
// throws (which fails the running test) when a call that only sets a test up
// did not succeed, so each test body shows just what it checks.
using stream_support::AllowedCpus;
using stream_support::FolderEntries;
using stream_support::OpenStream;
using stream_support::ReadFileBytes;
using stream_support::Require;
using stream_support::WholeText;
using stream_support::WriteFileBytes;

// The model's charset of one of the stream's six names; throws for others.
Charset ModelCharset(std::u16string_view name);

// "ShiftJis", "Utf16Be": a charset as part of a test's name.
std::string NameInTests(Charset charset);
std::string NameInTests(std::u16string_view charset_name);
// "82_A0_1B", or "Nothing": bytes as part of a test's name.
std::string BytesInTestName(std::string_view bytes);
// A name generator for suites whose parameter is a charset.
std::string CharsetParamName(const testing::TestParamInfo<Charset>& info);
// A name generator for suites whose parameter has a `label`.
struct LabelParamName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.label;
  }
};

using stream_support::TempDir;

// What a child process saw, sent back over a pipe as fields.
using Report = std::vector<std::string>;

// Runs `body` in a forked child, so that a lowered limit, a private mount or
// another user stays there. An exception or a signal in the child becomes
// the report.
Report RunInChild(const std::function<Report()>& body);

// Makes this process's file systems refuse files without a name (O_TMPFILE)
// with EOPNOTSUPP, as NFS or FAT do, through a seccomp filter; for a child
// process, as it cannot be undone. False when the system refuses the filter.
bool RefuseUnnamedFiles();

// Makes fdatasync fail with EIO, as a disk that loses a write would, while
// fsync still succeeds; for a child process, like RefuseUnnamedFiles.
bool FailFlushesOfData();

// Kills this process at its first call of any of `calls` (system call
// numbers), before the call acts, as a kill at that moment would; no core
// is dumped. For a child process, like RefuseUnnamedFiles.
bool KillAtSystemCall(const std::vector<long>& calls);

// An access control list as the system stores it (system.posix_acl_access,
// system.posix_acl_default), of the owner, the user nobody, the group, the
// mask and others, each with the permissions given (4 read, 2 write).
struct NobodysList {
  int owner, nobody, group, mask, others;
};
std::string AccessListWithNobody(const NobodysList& permissions);

// Whether files in `folder` can have user extended attributes, where saves
// mark their temporaries (tmpfs before Linux 6.6 has none).
bool KeepsUserAttributes(const std::filesystem::path& folder);

// Whether `name` is the form of a save's temporary file, ".textstream-PID-
// RANDOM.tmp"; `pid` gets the process number in it.
bool IsTemporaryFileName(const std::string& name, long& pid);

// Paths as the stream's interface takes them.
std::u16string PathArg(const std::filesystem::path& path);

// One conversion of `bytes` from `from` to `to` through the files in.txt
// and out.txt of `dir`, as textconv makes it.
struct ConversionOutcome {
  textstream::Status status = textstream::Status::Ok();
  textstream::ConversionReport report;
  std::string bytes;  // the target, when the conversion succeeded
};
ConversionOutcome ConvertFile(const TempDir& dir, std::u16string_view from,
                              std::u16string_view to, std::string_view bytes,
                              const textstream::ConversionOptions& options);

std::int64_t PositionOf(const textstream::Stream& stream);
std::u16string CharsetOf(const textstream::Stream& stream);

// Saves `text` in `charset` from a new stream over whatever `path` is.
textstream::Status SaveText(std::u16string_view charset,
                            std::u16string_view text,
                            const std::filesystem::path& path);

struct Decoded {
  textstream::Status status = textstream::Status::Ok();
  std::u16string text;  // empty unless the load succeeded
};
// Writes `bytes` to a file in `dir` and loads it into a new stream.
Decoded DecodeWithStream(const TempDir& dir, std::u16string_view charset,
                         std::string_view bytes);

struct Encoded {
  textstream::Status status = textstream::Status::Ok();
  std::string bytes;  // the saved file; empty unless the save succeeded
};
// Saves `text` from a new stream into a file in `dir` and reads it back.
Encoded EncodeWithStream(const TempDir& dir, std::u16string_view charset,
                         std::u16string_view text);

// glibc's iconv(3). Each call converts one whole input from the initial
// shift state and flushes the final one.
class Iconv {
 public:
  Iconv(const char* to, const char* from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Nothing when the converter refuses the input.
  std::optional<std::string> Convert(std::string_view in);

 private:
  iconv_t handle_;
};

// Through iconv, to and from the charset `name` (an iconv name).
std::optional<std::u16string> IconvDecode(Iconv& from_charset_to_utf16le,
                                          std::string_view bytes);
std::optional<std::string> IconvEncode(Iconv& from_utf16le_to_charset,
                                       std::u16string_view text);

std::u16string Utf16FromUtf8(std::string_view utf8);  // through iconv
std::string Utf8(std::u16string_view text);           // through iconv

// "82 A0 1B" for messages.
std::string Hex(std::string_view bytes);

}  // namespace textstream_test
