// Streams opened the way the converter window opens them, whole files and
// folder listings.
// A call that only sets a check up and fails throws: it fails the running
// test, and in a fuzz target it ends the run with the input that did it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "textstream/status.h"
#include "textstream/stream.h"

namespace stream_support {

// Throws when `status` is a failure, naming `what` was tried.
void Require(const textstream::Status& status, std::string_view what);

// A created and opened stream at position 0 with `charset`.
textstream::StreamPtr OpenStream(std::u16string_view charset);
// The whole text, leaving the position at the end.
std::u16string WholeText(textstream::Stream& stream);

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
// Names of the entries in `folder`, sorted: shows leftover temporaries.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
// The CPUs the calling thread may run on, in order.
std::vector<int> AllowedCpus();

// A fresh folder under the system's temporary folder, removed with all it
// holds (also what a test made unwritable) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / std::filesystem::path(name);
  }
  // Names of the entries in the folder, sorted; shows leftover temporaries.
  std::vector<std::string> Entries() const { return FolderEntries(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace stream_support
