// Writing into what is not a regular file: a device, a FIFO, a pipe or
// terminal the process holds. There is nothing to replace; the bytes go to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "common/buffer.h"
#include "files/unaliased_writer.h"
#include "files/wait_deadline.h"
#include "textstream/status.h"

namespace textstream::detail {

class ThroughFile {
 public:
  // `shown` names the target in messages; `deadline` bounds all the waits
  // for a FIFO's reader and for room in a pipe together.
  ThroughFile(std::filesystem::path shown, WaitDeadline deadline);
  ~ThroughFile();
  ThroughFile(const ThroughFile&) = delete;
  ThroughFile& operator=(const ThroughFile&) = delete;

  // One of the process's own descriptors, used through a duplicate.
  Status Adopt(int own_fd);
  // A device or FIFO by name, of the type `mode` (from stat).
  Status OpenNamed(const std::filesystem::path& file, mode_t mode);

  // Bytes are held back until the save commits, up to a bound: a text that
  // fails to encode then writes nothing. A longer text streams out as it is
  // encoded, and a failure part way leaves what went out already, as no
  // device or pipe can take bytes back.
  Status Write(const unsigned char* data, std::size_t size);
  Status Commit();
  int descriptor() const { return fd_; }
  // Bytes written out so far, held-back ones not counted.
  std::uint64_t bytes_sent() const { return sent_; }

 private:
  Status WriteOut(const unsigned char* data, std::size_t size);
  Status WaitUntilWritable();
  ssize_t WriteSome(const unsigned char* data, std::size_t size);

  std::filesystem::path shown_;
  WaitDeadline deadline_;
  int fd_ = -1;
  bool block_device_ = false;
  bool regular_file_ = false;  // a file the shell opened for the output
  UnaliasedWriter writer_;
  bool streaming_ = false;
  ByteBuffer held_;
  std::uint64_t sent_ = 0;
};

}  // namespace textstream::detail
