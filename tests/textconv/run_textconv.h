// Runs the real textconv in a child process, as a shell would.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace textconv_test {

struct Outcome {
  int status = -1;  // the exit status; 128 + N for a signal
  std::string out;
  std::string err;
};

// How standard input reaches the program.
enum class Feed { kPipe, kFile };

// Runs textconv with `arguments` in `folder`; standard output and error are
// pipes.
Outcome RunTextconv(const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder,
                    std::string_view input = {}, Feed feed = Feed::kPipe);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace textconv_test
