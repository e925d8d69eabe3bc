#include "file_conversion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "conversion.h"
#include "detection.h"
#include "file_failure.h"
#include "rereadable_input.h"

namespace textconv {
namespace {

[[noreturn]] void Fail(const Input& input, const std::string& what) {
  throw FileFailure(input.shown, what);
}

[[noreturn]] void FailWithError(const Input& input, const char* what) {
  Fail(input, std::string(what) + ": " + std::strerror(errno));
}

std::string Head(const Input& input, std::size_t size) {
  const OwnedFd file(::open(input.native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) FailWithError(input, "cannot open");
  std::string head(size, '\0');
  const ssize_t got = ::read(file.get(), head.data(), size);
  if (got < 0) FailWithError(input, "cannot read");
  head.resize(static_cast<std::size_t>(got));
  return head;
}

std::u16string_view DetectedCharset(const Input& input) {
  const Detection detection = DetectCharset(input);
  if (!detection.charset) {
    Fail(input, "cannot tell the charset (candidates: " +
                    CandidateList(detection) + "); name it with -f");
  }
  return *detection.charset;
}

OwnedFd NewMemoryFile(const Input& input) {
  OwnedFd file(::memfd_create("textconv", MFD_CLOEXEC));
  if (!file.valid()) FailWithError(input, "cannot hold the converted text");
  return file;
}

std::string PathOf(const OwnedFd& file) {
  return "/dev/fd/" + std::to_string(file.get());
}

// Whether the memory file holds exactly the bytes of the file at `native`.
bool SameBytes(const OwnedFd& held, const Input& input) {
  const OwnedFd file(::open(input.native.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat held_info {
  }, file_info{};
  if (!file.valid() || ::fstat(held.get(), &held_info) != 0 ||
      ::fstat(file.get(), &file_info) != 0 ||
      held_info.st_size != file_info.st_size)
    return false;
  std::vector<char> ours(1 << 16), theirs(1 << 16);
  for (off_t at = 0; at < held_info.st_size;) {
    const ssize_t got = ::pread(held.get(), ours.data(), ours.size(), at);
    if (got <= 0 || ::pread(file.get(), theirs.data(),
                            static_cast<std::size_t>(got), at) != got)
      return false;
    if (std::memcmp(ours.data(), theirs.data(), static_cast<std::size_t>(got)))
      return false;
    at += got;
  }
  return true;
}

struct stat RegularFileInfo(const Input& input) {
  struct stat info {};
  if (::stat(input.native.c_str(), &info) != 0)
    FailWithError(input, "cannot open");
  if (!S_ISREG(info.st_mode))
    Fail(input, "not a regular file, so it cannot be replaced in place");
  return info;
}

void KeepTimes(const Input& input, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, input.native.c_str(), times, 0) != 0)
    FailWithError(input, "converted, but cannot keep its modification time");
}

// Into itself through the atomic save, unless it is already in the form
// asked for: then it is not rewritten, and keeps its times whatever they are.
void ConvertInPlace(const FilePlan& plan, std::u16string_view from,
                    const Input& input) {
  const struct stat before = RegularFileInfo(input);
  const OwnedFd held = NewMemoryFile(input);
  Convert(from, input, plan.to, PathOf(held));
  if (SameBytes(held, input)) return;
  Convert(from, input, plan.to, input.native);
  if (plan.destination == Destination::kOverwrite) KeepTimes(input, before);
}

void ConvertFrom(const FilePlan& plan, std::u16string_view from,
                 const Input& input, const std::string& output_native) {
  if (plan.destination == Destination::kOutput) {
    Convert(from, input, plan.to, output_native);
  } else {
    ConvertInPlace(plan, from, input);
  }
}

void ConvertInput(const FilePlan& plan, const Input& input,
                  const std::string& output_native) {
  if (!plan.from.automatic && !plan.from.unmarked_utf16) {
    ConvertFrom(plan, plan.from.charset, input, output_native);
    return;
  }
  // Read once to choose the charset and again to convert.
  const RereadableInput rereadable(input);
  const Input& again = rereadable.input();
  const std::u16string_view from = plan.from.automatic
                                       ? DetectedCharset(again)
                                       : Utf16ByOrderMark(Head(again, 2));
  ConvertFrom(plan, from, again, output_native);
}

}  // namespace

FilePlan PlanOf(const Request& request) {
  FilePlan plan;
  plan.from = InputCharsetOf(request);
  plan.to = OutputCharsetOf(request);
  plan.choices = request.choices;
  plan.destination = request.destination;
  return plan;
}

FileOutcome ConvertFile(const FilePlan& plan, const std::string& name,
                        const std::string& output_native) {
  FileOutcome outcome;
  const std::string native = NativeInput(name);
  const Input input{native, ShownInput(native)};
  try {
    ConvertInput(plan, input, output_native);
  } catch (const FileFailure& failure) {
    outcome.failed = true;
    outcome.output_failed = failure.shown_file() == ShownOutput("/dev/stdout");
    outcome.message =
        "textconv: " + failure.shown_file() + ": " + failure.what() + "\n";
  } catch (const std::bad_alloc&) {
    outcome.failed = true;
    outcome.message = "textconv: " + input.shown + ": out of memory\n";
  } catch (const std::exception& e) {
    outcome.failed = true;
    outcome.message = "textconv: " + input.shown + ": " + e.what() + "\n";
  }
  return outcome;
}

FileOutcome ConvertFileAhead(const FilePlan& plan, const std::string& name) {
  FileOutcome outcome;
  try {
    const std::string native = NativeInput(name);
    OwnedFd held = NewMemoryFile(Input{native, ShownInput(native)});
    outcome = ConvertFile(plan, name, PathOf(held));
    outcome.held_output = std::move(held);
  } catch (const FileFailure& failure) {
    outcome.failed = true;
    outcome.message =
        "textconv: " + failure.shown_file() + ": " + failure.what() + "\n";
  }
  return outcome;
}

}  // namespace textconv
