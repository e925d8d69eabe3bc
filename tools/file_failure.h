// A conversion or detection that failed on one file: reported as
// "textconv: FILE: what and where", exit status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "textstream/status.h"

namespace textconv {

class FileFailure : public std::runtime_error {
 public:
  FileFailure(std::string shown_file, const std::string& what)
      : std::runtime_error(what), shown_file_(std::move(shown_file)) {}
  const std::string& shown_file() const { return shown_file_; }

 private:
  std::string shown_file_;
};

// The name of a file as messages show it: "-" as standard input or output,
// other bytes readably.
std::string ShownInput(std::string_view native);
std::string ShownOutput(std::string_view native);

// What failed, as the report words it after the file's name: the
// component's reason, as a clause ("cannot read as shift_jis: ...").
std::string Reason(const textstream::Status& status);

// The same for a caller holding only the message that names `native_passed`.
std::string WithoutFileName(const std::string& message,
                            std::string_view native_passed);

// The path the component is given for a file name from the command line.
std::string NativeInput(std::string_view name);
std::string NativeOutput(std::string_view name);

}  // namespace textconv
