// Every line textconv prints on standard error is worded and printed here, as
// coreutils words its own: "textconv: FILE: what and where", what a
// conversion left out or replaced, a usage error with its hint to --help,
// and the exit statuses. Failures reach it as data: the file as messages
// show it, the clause, the note.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "textstream/conversion.h"
#include "textstream/status.h"

namespace textconv {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file failed; the others were done
inline constexpr int kExitUsage = 2;    // nothing was done

// A command line textconv cannot act on.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// One line about one file: "textconv: FILE: TEXT".
struct Notice {
  std::string file;  // as messages show it
  std::string text;
};
using Notices = std::vector<Notice>;

// A conversion or detection that failed on one file.
class FileFailure : public std::runtime_error {
 public:
  // `note` ends the message: how much had gone to an output written through.
  FileFailure(std::string shown_file, const std::string& what,
              std::string note = {})
      : std::runtime_error(what + note),
        shown_file_(std::move(shown_file)),
        note_(std::move(note)) {}
  const std::string& shown_file() const { return shown_file_; }
  const std::string& note() const { return note_; }
  Notice notice() const { return {shown_file_, what()}; }

 private:
  std::string shown_file_;
  std::string note_;
};

// What failed, as the report words it after the file's name: the
// component's reason, as a clause ("cannot read as shift_jis: ...").
std::string Reason(const textstream::Status& status);

// "cannot read: No such file or directory", for the system's `error`.
std::string SystemReason(std::string_view what, int error);

// " (12 bytes had already been written to OUTPUT)".
std::string SentNote(std::uint64_t bytes, std::string_view shown_output);

// "3 characters replaced, the first U+00E9 at line 1, column 7", with the
// encoded words -m left as they stood; empty when nothing was lost.
std::string LossClause(const textstream::ConversionReport& report,
                       const textstream::ConversionOptions& options);

// "its owner could not be kept: it now belongs to USER", for the file at
// `native_output` as it is now; empty when its owner and group were kept.
std::string OwnershipClause(const textstream::ConversionReport& report,
                            const std::string& native_output);

// "cannot tell the charset (REASON); name it with -f", the hint only where
// naming a charset helps.
std::string UndecidedClause(std::string_view reason, bool naming_helps);

// Where an input taken for UTF-8 from a prefix of ASCII alone stops being
// ASCII: a byte beyond it, or an ISO-2022-JP escape.
struct NotAsciiFound {
  std::uint64_t ascii_prefix = 0;  // the bytes detection saw
  std::uint64_t offset = 0;
  std::string_view bytes;  // those shown, from `offset` on
  bool escape = false;
  std::string reads_as;  // the charset they suggest, or empty
};
std::string NotAsciiClause(const NotAsciiFound& found);

// Standard output is flushed first, so that the lines fall between the
// texts they are about.
void Print(const Notices& notices);
// "textconv: WHAT", for a failure that concerns no one file.
void PrintError(std::string_view what);
void PrintUsageError(const UsageError& error);

}  // namespace textconv
