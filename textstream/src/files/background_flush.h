// Flushing a file to the disk on a thread of its own while it is still
// being written, so that the writes go on as the disk takes what came
// before them, and the flush that makes the whole file lasting finds little
// left to do.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace textstream::detail {

class BackgroundFlush {
 public:
  // The thread starts at the first request, so that a file written whole
  // before one (most files) costs none; where none can be started, nothing
  // is flushed early and the final flush does it all.
  explicit BackgroundFlush(int fd) : fd_(fd) {}
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for what is written so far to be flushed, and returns at once: a
  // flush under way takes it in its turn.
  void Request();
  // Waits for the flushes asked for; the first one's errno if one failed,
  // else 0.
  int Finish();

 private:
  void Run();
  bool Started();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool flushing_ = false;
  bool stopping_ = false;
  int error_ = 0;
  bool tried_ = false;  // to start the thread
  std::thread thread_;
};

}  // namespace textstream::detail
