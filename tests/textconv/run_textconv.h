// Runs the real textconv in a child process, as a shell would.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "stream_support.h"

namespace textconv_test {

struct Outcome {
  int status = -1;  // the exit status; 128 + N for a signal
  std::string out;
  std::string err;
};

// How standard input reaches the program.
enum class Feed { kPipe, kFile };

// Which of textconv's outputs is a pipe whose reader has already gone.
enum class Closed { kNone, kOutput, kError };

// Runs textconv with `arguments` in `folder`; standard output and error are
// pipes. `in_child` runs in the child before textconv starts (to become
// another user, to lower a limit); when it returns false the child ends
// with status 127.
Outcome RunTextconv(const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder,
                    std::string_view input = {}, Feed feed = Feed::kPipe,
                    Closed closed = Closed::kNone,
                    const std::function<bool()>& in_child = {});

// The same, with `program` (textconv, or a copy of it) run by the command
// `wrapper` (a program on PATH and its arguments, the program and its
// arguments following them), such as setpriv or strace.
Outcome RunTextconvUnder(const std::vector<std::string>& wrapper,
                         const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder,
                         std::string_view input = {}, Feed feed = Feed::kPipe,
                         Closed closed = Closed::kNone,
                         const std::function<bool()>& in_child = {});

// The wrapper that runs textconv under strace with `strace_arguments`; a
// sanitizer build's leak check, which cannot run under ptrace, left out.
std::vector<std::string> Strace(
    const std::vector<std::string>& strace_arguments);

using stream_support::TempDir;
using stream_support::WriteFileBytes;

// The file's bytes, or "<missing>" when there is no such file.
std::string BytesOrMissing(const std::filesystem::path& file);

}  // namespace textconv_test
