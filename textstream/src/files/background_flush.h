// Flushing a file to the disk on a thread of its own while it is still
// being written, so that the writes go on as the disk takes what came
// before them, and the flush that makes the whole file lasting finds little
// left to do.
#pragma once

#include <condition_variable>
#include <cstdint>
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
  // For a file that others write as well (texts joined in it, which a
  // caller may copy in itself): from now on until `Finish`, the thread looks
  // at the file's size every so often and flushes it whenever it has grown
  // by `step` bytes since the last flush it asked for.
  void Follow(std::uint64_t step);
  // Waits for the flushes asked for; the first one's errno if one failed,
  // else 0.
  int Finish();

 private:
  void Run();
  bool Started();
  // Under the lock: whether the file has grown by the step.
  bool Grown();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool flushing_ = false;
  bool stopping_ = false;
  bool following_ = false;
  std::uint64_t step_ = 0;
  std::uint64_t asked_at_ = 0;  // the size when a flush was last asked for
  int error_ = 0;
  bool tried_ = false;  // to start the thread
  std::thread thread_;
};

}  // namespace textstream::detail
