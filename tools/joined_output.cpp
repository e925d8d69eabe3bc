#include "joined_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_failure.h"
#include "many_files.h"
#include "owned_fd.h"
#include "textstream/stream.h"
#include "textstream/without_bom.h"

namespace textconv {
namespace {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file with no name, so that nothing is left behind however the process
// ends; where the file system has none, a named one unlinked at once.
OwnedFd TemporaryFile(const std::string& shown_output) {
  OwnedFd file(
      ::open(TemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid()) {
    std::string pattern = TemporaryFolder() + "/textconv-joined.XXXXXX";
    file = OwnedFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.valid()) ::unlink(pattern.c_str());
  }
  if (!file.valid()) {
    throw FileFailure(shown_output, std::string("cannot join the inputs: ") +
                                        std::strerror(errno));
  }
  return file;
}

// The inputs are joined without byte-order marks; the save writes the one
// OUTPUT takes, once, at its start.
std::u16string_view WithoutByteOrderMark(std::u16string_view charset) {
  if (charset == textstream::kUtf8) return textstream::kUtf8WithoutBom;
  if (charset == textstream::kUtf16Le) return textstream::kUtf16LeWithoutBom;
  if (charset == textstream::kUtf16Be) return textstream::kUtf16BeWithoutBom;
  return charset;
}

}  // namespace

int ConvertJoined(const Request& request, const FilePlan& plan) {
  const std::string native_output = NativeOutput(request.output);
  const std::string shown_output = ShownOutput(native_output);
  const OwnedFd joined = TemporaryFile(shown_output);
  FilePlan each = plan;
  each.to = WithoutByteOrderMark(plan.to);
  Sink sink;
  sink.descriptor = joined.get();
  sink.direct.native = native_output;
  sink.direct.descriptor = joined.get();
  sink.shown = shown_output;
  sink.carries_state = true;
  if (ConvertMany(request, each, sink) != 0) return 1;

  if (::lseek(joined.get(), 0, SEEK_SET) != 0) {
    throw FileFailure(shown_output, std::string("cannot join the inputs: ") +
                                        std::strerror(errno));
  }
  Input text;
  text.native = native_output;
  text.shown = shown_output;
  Output output;
  output.native = native_output;
  output.from_its_own_bytes = true;
  Convert(each.to, text, Opened{joined.get(), {}}, plan.to, output, {});
  return 0;
}

}  // namespace textconv
