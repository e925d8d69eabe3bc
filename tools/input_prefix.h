// The first bytes of an input, in memory for detection: at most a bound,
// whatever the input is (a file of any size, a pipe that never ends). The rest
// is left unread on the same descriptor for the conversion, which takes the
// prefix as the input's first bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "owned_fd.h"
#include "shown_names.h"

namespace textconv {

class InputPrefix {
 public:
  // Detection decides from this much; the help text says so.
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  // Throws FileFailure when the input cannot be opened or read.
  explicit InputPrefix(const Input& input);
  InputPrefix(const InputPrefix&) = delete;
  InputPrefix& operator=(const InputPrefix&) = delete;

  std::string_view bytes() const { return bytes_; }
  // Whether the input ended within the bound.
  bool whole() const { return whole_; }
  // Where the conversion reads on after the prefix.
  int descriptor() const { return descriptor_.get(); }
  // A regular file opened by its own name, which the conversion may read
  // again from its start as the named conversion does.
  bool rereadable() const { return rereadable_; }

 private:
  // Memory for a big prefix, mapped and populated in one call rather than a
  // fault per page, and left unzeroed by the process.
  class HeldBytes {
   public:
    HeldBytes() = default;
    explicit HeldBytes(std::size_t size);  // throws std::bad_alloc
    HeldBytes(HeldBytes&& other) noexcept;
    HeldBytes& operator=(HeldBytes&& other) noexcept;
    ~HeldBytes();
    char* data() const { return static_cast<char*>(data_); }

   private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
  };

  void ReadBig(const Input& input, std::size_t file_size);
  // Reads into memory, `first` bytes at first.
  void Read(const Input& input, std::size_t first);

  OwnedFd descriptor_;
  std::string read_;
  HeldBytes held_;
  std::string_view bytes_;
  bool whole_ = false;
  bool rereadable_ = false;
};

}  // namespace textconv
