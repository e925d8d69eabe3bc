// Comparing the bytes a conversion writes, as they are written, with those
// of the regular file they would replace, so that a target already in the
// requested form can be left untouched (its times, its inode, its links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/buffer.h"

namespace textstream::detail {

class TargetComparison {
 public:
  // Compares nothing unless `target` is a regular file that can be read.
  explicit TargetComparison(const std::filesystem::path& target);
  ~TargetComparison();
  TargetComparison(const TargetComparison&) = delete;
  TargetComparison& operator=(const TargetComparison&) = delete;

  // The next bytes written. Allocates nothing: it runs on the writing
  // thread.
  void Compare(const unsigned char* data, std::size_t size);
  // Every byte written equals the target's, and there are as many.
  bool Identical() const { return fd_ >= 0 && same_ && compared_ == size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t compared_ = 0;
  bool same_ = true;
  ByteBuffer scratch_;
};

}  // namespace textstream::detail
