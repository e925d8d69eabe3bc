/*
 * Maps command-line names to native paths, native paths to shown names, and statuses to clauses.
 * The shown forms compare with the /dev paths, so "-" must go through NativeInput or NativeOutput
 * first.
 */
#include "file_failure.h"

#include "shell_quote.h"
#include "textstream/native_path.h"

namespace textconv {

std::string NativeInput(std::string_view name) {
  return name == "-" ? "/dev/stdin" : std::string(name);
}

std::string NativeOutput(std::string_view name) {
  return name == "-" ? "/dev/stdout" : std::string(name);
}

std::string ShownInput(std::string_view native) {
  if (native == "/dev/stdin") return "(standard input)";
  return ShellQuoted(native);
}

std::string ShownOutput(std::string_view native) {
  if (native == "/dev/stdout") return "(standard output)";
  return ShellQuoted(native);
}

namespace {

// A sentence as a clause after "FILE: ".
std::string AsClause(std::string_view sentence) {
  std::string shaped(sentence);
  // Lowers a first capital unless another follows: "Cannot read." ends as "cannot read", while
  // "UTF-8 text" keeps its U.
  if (!shaped.empty() && shaped.front() >= 'A' && shaped.front() <= 'Z' &&
      (shaped.size() == 1 || !(shaped[1] >= 'A' && shaped[1] <= 'Z')))
    shaped.front() = static_cast<char>(shaped.front() - 'A' + 'a');
  if (shaped.ends_with('.')) shaped.pop_back();
  return shaped;
}

}  // namespace

std::string Reason(const textstream::Status& status) {
  return AsClause(status.reason());
}

}  // namespace textconv
