#include "ascii_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "full_io.h"
#include "notices.h"

namespace textconv {
namespace {

constexpr std::size_t kCopyBytes = std::size_t{64} << 10;

// Whether `at` starts one of the escapes ISO-2022-JP switches sets with.
bool IsIsoEscape(std::string_view at) {
  static constexpr std::string_view kEscapes[] = {"\x1B$@", "\x1B$B", "\x1B(B",
                                                  "\x1B(J", "\x1B(I"};
  for (const std::string_view escape : kEscapes) {
    if (at.starts_with(escape)) return true;
  }
  return false;
}

// Where the bytes stop being plain ASCII, or npos; an ESC too near the end
// to tell stops them at `undecided`.
std::size_t FirstNotAscii(std::string_view bytes, std::size_t& undecided) {
  undecided = bytes.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) return i;
    if (byte != 0x1B) continue;
    if (bytes.size() - i < 3) {
      undecided = i;
      return std::string_view::npos;
    }
    if (IsIsoEscape(bytes.substr(i))) return i;
  }
  return std::string_view::npos;
}

}  // namespace

AsciiGuard::AsciiGuard(int source, std::uint64_t already,
                       const std::string& shown)
    : shown_(shown) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw FileFailure(
        shown, SystemReason("cannot check the rest of the input", errno));
  }
  read_end_ = OwnedFd(ends[0]);
  write_end_ = OwnedFd(ends[1]);
  copier_ = std::thread([this, source, already] { Copy(source, already); });
}

AsciiGuard::~AsciiGuard() {
  read_end_ = OwnedFd();
  if (copier_.joinable()) copier_.join();
}

std::optional<NotAscii> AsciiGuard::Finish() {
  // A conversion that stopped early leaves the copy waiting on a full pipe:
  // with no reader, its write fails instead.
  read_end_ = OwnedFd();
  if (copier_.joinable()) copier_.join();
  if (read_error_ != 0) {
    throw FileFailure(shown_, SystemReason("cannot read", read_error_));
  }
  return found_;
}

void AsciiGuard::Copy(int source, std::uint64_t already) {
  // A conversion gone makes the write fail with EPIPE, not end the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const OwnedFd write_end = std::move(write_end_);
  std::string held;  // read, not yet passed on
  std::uint64_t passed = already;
  char buffer[kCopyBytes];
  for (;;) {
    const ssize_t got = ReadSome(source, buffer, sizeof buffer);
    if (got < 0) {
      // Ended so that the conversion fails, and never takes what it read
      // for the whole input.
      read_error_ = errno;
      WriteAll(write_end.get(), "\xFF");
      return;
    }
    if (got == 0) {
      WriteAll(write_end.get(), held);
      return;
    }
    held.append(buffer, static_cast<std::size_t>(got));
    std::size_t undecided = 0;
    const std::size_t bad = FirstNotAscii(held, undecided);
    if (bad != std::string_view::npos) {
      found_ = NotAscii{passed + bad, held.substr(bad),
                        static_cast<unsigned char>(held[bad]) < 0x80};
      WriteAll(write_end.get(), std::string_view(held).substr(0, bad));
      WriteAll(write_end.get(), "\xFF");
      return;
    }
    if (!WriteAll(write_end.get(), std::string_view(held).substr(0, undecided)))
      return;
    passed += undecided;
    held.erase(0, undecided);
  }
}

}  // namespace textconv
