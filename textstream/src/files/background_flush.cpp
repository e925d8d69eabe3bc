#include "files/background_flush.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace textstream::detail {

// Called on the writing thread only, as `Request` is.
bool BackgroundFlush::Started() {
  if (!tried_) {
    tried_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to spare (a process limit): the file is flushed at the end.
    }
  }
  return thread_.joinable();
}

BackgroundFlush::~BackgroundFlush() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wanted_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFlush::Request() {
  // Without a worker wanted_ must stay false, or Finish would wait forever.
  if (!Started()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = true;
  }
  changed_.notify_all();
}

void BackgroundFlush::Follow(std::uint64_t step) {
  if (!Started()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    following_ = true;
    step_ = step;
  }
  changed_.notify_all();
}

bool BackgroundFlush::Grown() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size < asked_at_ + step_) return false;
  asked_at_ = size;
  return true;
}

int BackgroundFlush::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  following_ = false;
  changed_.wait(lock, [this] { return !wanted_ && !flushing_; });
  return error_;
}

void BackgroundFlush::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Often enough that a file written at a few GB/s is flushed a step at a
  // time, and seldom enough that the looks cost nothing.
  constexpr auto kLookEvery = std::chrono::milliseconds(5);
  for (;;) {
    const auto due = [this] { return wanted_ || stopping_; };
    if (!following_) {
      changed_.wait(lock, due);
    } else if (!changed_.wait_for(lock, kLookEvery, due)) {
      if (!following_ || !Grown()) continue;
      wanted_ = true;
    }
    if (stopping_) return;
    wanted_ = false;
    flushing_ = true;
    lock.unlock();
    int error = 0;
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    lock.lock();
    flushing_ = false;
    if (error_ == 0) error_ = error;
    changed_.notify_all();
  }
}

}  // namespace textstream::detail
