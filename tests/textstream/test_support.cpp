/*
 * Gives the tests their round trips through real files, a second converter to compare with, and
 * ways to make system calls fail. File helpers write the input, run the stream or conversion, and
 * read the output back only on success; a failing setup step throws, while the status under test
 * is returned. Text passes through iconv as UTF-16LE bytes, which two helpers pack and unpack into
 * char16_t units. The system call filters cannot be removed once installed, so they belong inside
 * a body given to RunInChild, which carries results back through a pipe as NUL-terminated fields.
 */
#include "test_support.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <vector>

#include "textstream/native_path.h"

namespace charset_model {

// Stands in the enum's own namespace because GoogleTest finds PrintTo by argument-dependent
// lookup.
void PrintTo(Charset charset, std::ostream* out) {
  *out << textstream_test::Utf8(Name(charset));
}

}  // namespace charset_model

namespace textstream_test {

std::string NameInTests(Charset charset) {
  switch (charset) {
    case Charset::kEucJp:
      return "EucJp";
    case Charset::kIso2022Jp:
      return "Iso2022Jp";
    case Charset::kShiftJis:
      return "ShiftJis";
    case Charset::kUtf16Be:
      return "Utf16Be";
    case Charset::kUtf16Le:
      return "Utf16Le";
    case Charset::kUtf8:
      return "Utf8";
  }
  // Reached only by a value outside the cases above. Test names in a suite must be unique, so two
  // such values would collide.
  return "Unknown";
}

Charset ModelCharset(std::u16string_view name) {
  for (const Charset charset : model::kAllCharsets) {
    // An exact comparison: a name that differs only in case is not found and ends in the throw.
    if (Name(charset) == name) return charset;
  }
  throw std::invalid_argument("not a charset of the stream");
}

std::string NameInTests(std::u16string_view charset_name) {
  return NameInTests(ModelCharset(charset_name));
}

// GoogleTest takes only letters, digits and underscores in a parameterised name, and no empty one,
// hence the word for no bytes and the underscores for Hex's spaces.
std::string BytesInTestName(std::string_view bytes) {
  if (bytes.empty()) return "Nothing";
  std::string name = Hex(bytes);
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

std::string CharsetParamName(const testing::TestParamInfo<Charset>& info) {
  return NameInTests(info.param);
}

std::u16string PathArg(const std::filesystem::path& path) {
  return textstream::PathFromNative(path.native());
}

ConversionOutcome ConvertFile(const TempDir& dir, std::u16string_view from,
                              std::u16string_view to, std::string_view bytes,
                              const textstream::ConversionOptions& options) {
  WriteFileBytes(dir / "in.txt", bytes);
  // Without an earlier target, the bytes read below can only come from this conversion. Removing a
  // file that is not there is no error.
  std::filesystem::remove(dir / "out.txt");
  textstream::ConversionSource source;
  source.path = PathArg(dir / "in.txt");
  source.charset = from;
  textstream::ConversionTarget target;
  target.path = PathArg(dir / "out.txt");
  target.charset = to;
  ConversionOutcome outcome;
  // The report is filled in place, so a caller can look at it after a failed conversion too; only
  // the bytes depend on success.
  outcome.status = textstream::Convert(source, target, options, outcome.report);
  if (outcome.status.ok()) outcome.bytes = ReadFileBytes(dir / "out.txt");
  return outcome;
}

std::int64_t PositionOf(const textstream::Stream& stream) {
  std::int64_t position = -1;
  Require(stream.GetPosition(position), "GetPosition");
  return position;
}

std::u16string CharsetOf(const textstream::Stream& stream) {
  std::u16string name;
  Require(stream.GetCharset(name), "GetCharset");
  return name;
}

// A refused WriteText throws as a broken setup; only the save's own status reaches the caller.
textstream::Status SaveText(std::u16string_view charset,
                            std::u16string_view text,
                            const std::filesystem::path& path) {
  textstream::StreamPtr stream = OpenStream(charset);
  Require(stream->WriteText(text), "WriteText");
  return stream->SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

Decoded DecodeWithStream(const TempDir& dir, std::u16string_view charset,
                         std::string_view bytes) {
  const std::filesystem::path file = dir / "input.bin";
  // A new file each time: ext4 flushes a file truncated and rewritten in
  // place when it is closed, which would make the table tests slow.
  std::filesystem::remove(file);
  WriteFileBytes(file, bytes);
  textstream::StreamPtr stream = OpenStream(charset);
  Decoded result;
  result.status = stream->LoadFromFile(PathArg(file));
  if (result.status.ok()) result.text = WholeText(*stream);
  return result;
}

Encoded EncodeWithStream(const TempDir& dir, std::u16string_view charset,
                         std::u16string_view text) {
  const std::filesystem::path file = dir / "output.bin";
  // Keeps an earlier call's output from being read back as this one's, since the name is the same
  // each time.
  std::filesystem::remove(file);
  textstream::StreamPtr stream = OpenStream(charset);
  Require(stream->WriteText(text), "WriteText");
  Encoded result;
  result.status =
      stream->SaveToFile(PathArg(file), textstream::adSaveCreateOverWrite);
  if (result.status.ok()) result.bytes = ReadFileBytes(file);
  return result;
}

Iconv::Iconv(const char* to, const char* from)
    : handle_(::iconv_open(to, from)) {
  // iconv_open signals failure with -1, not null. Throwing here means the destructor does not run,
  // so iconv_close never gets that value.
  if (handle_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert from ") + from +
                             " to " + to);
  }
}

Iconv::~Iconv() { ::iconv_close(handle_); }

// The handle keeps its shift state between calls, and a refused input can leave it midway, so the
// state is reset first. Nothing is returned for malformed input, a sequence cut off at the end, or
// output that outgrows the buffer.
std::optional<std::string> Iconv::Convert(std::string_view in) {
  ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
  // Room for escape sequences around each character, plus 16 so that even empty input has space.
  // One kana as UTF-16LE is 2 bytes and gets 32; in ISO-2022-JP it takes 3 + 2 + 3 = 8, so 24 are
  // left over and the resize below keeps 8.
  std::string out(in.size() * 8 + 16, '\0');
  char* in_at = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  if (::iconv(handle_, &in_at, &in_left, &out_at, &out_left) ==
      static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  // Writes what returns the output to its initial shift state. Without it, ISO-2022-JP text ending
  // in kanji would lack the closing escape sequence.
  if (::iconv(handle_, nullptr, nullptr, &out_at, &out_left) ==
      static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

std::optional<std::u16string> IconvDecode(Iconv& from_charset_to_utf16le,
                                          std::string_view bytes) {
  const std::optional<std::string> le = from_charset_to_utf16le.Convert(bytes);
  if (!le) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < le->size(); i += 2) {
    // Low byte first: 4B 30 becomes 0x304B. The unsigned casts keep a byte such as 0x82 from being
    // sign-extended and setting the high bits.
    text +=
        static_cast<char16_t>(static_cast<unsigned char>((*le)[i]) |
                              static_cast<unsigned char>((*le)[i + 1]) << 8);
  }
  return text;
}

std::optional<std::string> IconvEncode(Iconv& from_utf16le_to_charset,
                                       std::u16string_view text) {
  // The inverse of the unpacking in IconvDecode: 0x304B becomes 4B 30. Surrogates are passed on
  // unit by unit, leaving iconv to refuse an unpaired one.
  std::string le;
  for (const char16_t unit : text) {
    le += static_cast<char>(unit & 0xFF);
    le += static_cast<char>(unit >> 8);
  }
  return from_utf16le_to_charset.Convert(le);
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  Iconv converter("UTF-16LE", "UTF-8");
  std::optional<std::u16string> text = IconvDecode(converter, utf8);
  if (!text) throw std::runtime_error("not UTF-8");
  return *text;
}

std::string Utf8(std::u16string_view text) {
  Iconv converter("UTF-8", "UTF-16LE");
  std::optional<std::string> bytes = IconvEncode(converter, text);
  if (!bytes) throw std::runtime_error("not well-formed UTF-16");
  return *bytes;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    char cell[4];
    // Two digits and the terminator fit the cell. Without the cast a negative char would print as
    // FFFFFF82, cut to "FFF".
    std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned char>(b));
    if (!out.empty()) out += ' ';
    out += cell;
  }
  return out;
}

// Installs `rules` as this process's seccomp filter, behind a check that a
// call is of this machine's architecture (any other is let through).
static bool InstallSyscallFilter(const std::vector<sock_filter>& rules) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  (void)rules;
  // On other architectures nothing is installed, and each caller returns false in turn.
  return false;
#endif
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // Jumps are relative, so putting the check in front leaves those in the rules valid. The
  // accumulator still holds the architecture here, so rules must load the call number themselves,
  // and every path through them must end in a return.
  program.insert(program.end(), rules.begin(), rules.end());
  sock_fprog filter{static_cast<unsigned short>(program.size()),
                    program.data()};
  // The order matters: an unprivileged process may install a filter only after giving up new
  // privileges. With flags of 0 the filter covers the calling thread and whatever it starts later.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// O_TMPFILE includes O_DIRECTORY, and JSET matches on any common bit, so that bit is masked out;
// otherwise ordinary opens of directories would be refused too.
bool RefuseUnnamedFiles() {
  // The flag O_TMPFILE adds to O_DIRECTORY.
  constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  // The low half of the flags argument: openat's third, open's second.
  constexpr unsigned kOpenatFlagsAt = offsetof(seccomp_data, args[2]);
  // Jump counts skip instructions after the jump, so adding or removing one means recounting.
  // openat skips 2, to the load of its flags; openat2 skips 5, to the final ENOSYS; other calls
  // fall through to the first allow.
  return InstallSyscallFilter({
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 2, 0),
      // openat2 takes its flags in a structure: refused whole, as an old
      // kernel would, so the caller falls back to openat.
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 5, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOpenatFlagsAt),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  });
}

bool FailFlushesOfData() {
  // A match falls through to EIO; any other call skips 1, to the allow.
  return InstallSyscallFilter({
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

bool KillAtSystemCall(const std::vector<long>& calls) {
  const rlimit no_core{0, 0};
  // Comes before the filter, as the kill would otherwise be able to dump core and `calls` may name
  // the very call that sets limits.
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0) return false;
  std::vector<sock_filter> rules = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : calls) {
    // Each call adds a pair: a match falls into the kill, a mismatch skips it to the next pair.
    // The number loaded once above stays in the accumulator throughout, and an empty list allows
    // everything.
    rules.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return InstallSyscallFilter(rules);
}

// Builds 4 bytes of header and five entries of 8, 44 in all, each number little-endian. Owner
// permissions of 6 give 01 00 06 00 FF FF FF FF. The entries must stay in this order, which the
// kernel checks; those that name no particular user carry kNoId.
std::string AccessListWithNobody(const NobodysList& permissions) {
  std::string list;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      list += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  constexpr std::uint32_t kNobody = 65534;
  const struct {
    std::uint16_t tag;
    int permissions;
    std::uint32_t id;
  } entries[] = {{0x01, permissions.owner, kNoId},
                 {0x02, permissions.nobody, kNobody},
                 {0x04, permissions.group, kNoId},
                 {0x10, permissions.mask, kNoId},
                 {0x20, permissions.others, kNoId}};
  put(2, 4);  // the format's version
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(static_cast<std::uint32_t>(entry.permissions), 2);
    put(entry.id, 4);
  }
  return list;
}

bool KeepsUserAttributes(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "attribute-probe";
  stream_support::WriteFileBytes(probe, "");
  // Any failure counts as no support, so the folder must be writable for the answer to mean
  // anything.
  const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  std::filesystem::remove(probe);
  return kept;
}

bool IsTemporaryFileName(const std::string& name, long& pid) {
  static const std::regex form(R"(\.textstream-([0-9]+)-[0-9a-f]{8}\.tmp)");
  std::smatch match;
  // The whole name must match, with lowercase hex digits: ".textstream-412-0a1b2c3d.tmp" gives
  // 412. On false, `pid` is left as it was.
  if (!std::regex_match(name, match, form)) return false;
  pid = std::stol(match[1]);
  return true;
}

Report RunInChild(const std::function<Report()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);  // a hang in the child fails the test instead
    std::string out;
    try {
      for (const std::string& field : body()) out += field + '\0';
    } catch (const std::exception& e) {
      // Replaces whatever was gathered, so the failure is the only field.
      out = std::string("child failed: ") + e.what() + '\0';
    }
    // A pipe may take only part of a long report at once, so writing goes on from where the last
    // call stopped.
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t put = ::write(fds[1], out.data() + at, out.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string in;
  char buffer[4096];
  // Ends when no write end is open, which is why the parent closes its own first. Reading comes
  // before waitpid: a child with more to send than the pipe holds would otherwise block while the
  // parent waits for it.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    in.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // Death by signal discards fields already received. A child stopped by the alarm gives "child
  // killed by signal 14".
  if (!WIFEXITED(wait_status)) {
    return {"child killed by signal " + std::to_string(WTERMSIG(wait_status))};
  }
  Report report;
  std::string field;
  // Each NUL ends a field, so empty fields survive: "a", NUL, NUL gives "a" and "". A field cannot
  // itself contain a NUL, and text after the last one is dropped.
  for (const char c : in) {
    if (c == '\0') {
      report.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return report;
}

}  // namespace textstream_test
