// A descriptor closed when its owner goes, however that happens.
#pragma once

#include <unistd.h>

#include <utility>

namespace textconv {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  // The source is left at -1, so the descriptor has one owner and is closed once.
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    // Without this test, a self-move would close the descriptor and lose it.
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // -1 means nothing is owned, since 0 is a real descriptor.
  int fd_ = -1;
};

}  // namespace textconv
