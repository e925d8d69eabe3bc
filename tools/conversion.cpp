/*
 * Runs one conversion through the text component and puts its result in the program's own terms.
 * Convert fills the component's source and target from the opened input and the output, and passes
 * the choices on through OptionsOf. On success the report becomes a Losses, with a line about
 * ownership if the owner or group changed. On failure it throws a FileFailure that names the side
 * at fault and, when output had already gone out, how much.
 */
#include "conversion.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/status.h"

namespace textconv {
namespace {

using textstream::Status;
using textstream::StatusCode;

// A malformed byte or a character the target cannot hold is a fault of the
// input, and placed in it; any other failure is of the side the component
// names, and one it cannot place is the output's.
bool ConcernsInput(const Status& status) {
  return status.code() == StatusCode::kMalformedInput ||
         status.code() == StatusCode::kUnrepresentable ||
         status.place().side == textstream::FailedSide::kReading;
}

std::string SentNote(std::uint64_t bytes, const std::string& output) {
  return " (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " had already been written to " + ShownOutput(output) + ")";
}

// The enums are cast by number, which holds only while both sides list their values in the same
// order; the assertions below guard this. A new choice has to be copied here to reach the
// component.
textstream::ConversionOptions OptionsOf(const ConversionChoices& choices,
                                        const Output& output) {
  textstream::ConversionOptions options;
  options.line_ends = static_cast<textstream::LineEnds>(choices.line_ends);
  options.unmappable = static_cast<textstream::Unmappable>(choices.unmappable);
  options.malformed = static_cast<textstream::Malformed>(choices.malformed);
  options.replacement = choices.replacement;
  options.keep_identical_target = output.keep_identical;
  options.keep_modification_time = output.keep_modification_time;
  options.clean_folder_once = output.clean_folder_once;
  const TextChanges& changes = choices.changes;
  options.encoded_words = changes.encoded_words;
  options.write_encoded_words = changes.write_encoded_words;
  options.numeric_references = changes.numeric_references;
  options.normalization =
      static_cast<textstream::Normalization>(changes.normalization);
  options.fullwidth_kana = changes.fullwidth_kana;
  options.halfwidth_ascii = changes.halfwidth_ascii;
  options.kana = static_cast<textstream::KanaCase>(changes.kana);
  return options;
}

Losses LossesOf(const textstream::ConversionReport& report) {
  Losses losses;
  losses.unmappable = report.unmappable;
  losses.unmappable_replaced = report.unmappable_replaced;
  losses.malformed = report.malformed;
  losses.encoded_words_left = report.encoded_words_left;
  // Without a first loss the place fields keep the values Losses starts with, so the counts tell
  // whether the place means anything.
  if (const auto& first = report.first_loss) {
    losses.malformed_first = first->malformed;
    losses.code_point = first->code_point;
    losses.line = first->line;
    losses.column = first->column;
    losses.byte_offset = first->byte_offset;
  }
  losses.end_state = report.end_state;
  return losses;
}

std::string UserName(uid_t uid) {
  // The result points to storage the library reuses, so the name is copied into a string at once.
  // An id without an entry, such as one from another system, is shown as its number.
  const passwd* user = ::getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

// "textconv: FILE: its owner could not be kept: it now belongs to USER".
std::string OwnershipLine(const textstream::ConversionReport& report,
                          const std::string& output) {
  if (!report.owner_not_kept && !report.group_not_kept) return "";
  // Asks the file itself who owns it now, so this must run after the conversion. If stat fails,
  // the line is dropped and the conversion still counts as done.
  struct stat now {};
  if (::stat(output.c_str(), &now) != 0) return "";
  std::string line = "textconv: " + ShownOutput(output) + ": its ";
  if (report.owner_not_kept && report.group_not_kept) {
    line += "owner and group could not be kept: it now belongs to " +
            UserName(now.st_uid) + ":" + GroupName(now.st_gid);
  } else if (report.owner_not_kept) {
    line +=
        "owner could not be kept: it now belongs to " + UserName(now.st_uid);
  } else {
    line +=
        "group could not be kept: it is now in group " + GroupName(now.st_gid);
  }
  return line + "\n";
}

}  // namespace

// The command line's choices are the component's, value for value.
static_assert(static_cast<int>(LineEnds::kCrLf) ==
              static_cast<int>(textstream::LineEnds::kCrLf));
// A value inserted before the compared one on one side alone stops the build: it would shift the
// numbers OptionsOf casts.
static_assert(static_cast<int>(Unmappable::kTranslit) ==
              static_cast<int>(textstream::Unmappable::kTranslit));
static_assert(static_cast<int>(Malformed::kReplace) ==
              static_cast<int>(textstream::Malformed::kReplace));
static_assert(static_cast<int>(Normalization::kNfkc) ==
              static_cast<int>(textstream::Normalization::kNfkc));
static_assert(static_cast<int>(KanaCase::kKatakana) ==
              static_cast<int>(textstream::KanaCase::kKatakana));

// The shown name is made from the native one, so messages speak of the file that is really opened.
Input InputNamed(std::string_view name) {
  Input input;
  input.native = NativeInput(name);
  input.shown = ShownInput(input.native);
  return input;
}

// Returns only on success; every status that is not ok becomes a FileFailure, so a caller that
// gets Losses knows the conversion finished.
Losses Convert(std::u16string_view from, const Input& input,
               const Opened& opened, std::u16string_view to,
               const Output& output, const ConversionChoices& choices) {
  textstream::ConversionSource source;
  source.path = textstream::PathFromNative(input.native);
  source.descriptor = opened.descriptor;
  source.charset = from;
  source.already_read = opened.already_read;
  textstream::ConversionTarget target;
  target.path = textstream::PathFromNative(output.native);
  target.descriptor = output.descriptor;
  target.charset = to;
  target.start_state = output.start_state;
  target.followed = output.followed;
  textstream::ConversionReport report;
  const Status status =
      textstream::Convert(source, target, OptionsOf(choices, output), report);
  if (status.ok()) {
    Losses losses = LossesOf(report);
    losses.ownership_line = OwnershipLine(report, output.native);
    return losses;
  }
  std::string what = Reason(status);
  // Added to the reason because the remedy is an option: composing first may give a character the
  // target does hold.
  if (report.failed_on_combining_mark)
    what +=
        "; it is a combining mark, which --nfc composes with the character "
        "before it";
  // The note appears only if bytes had left already, so the user knows the output is partial: for
  // one byte it reads "1 byte had already been written to", then the output's name. With a count
  // of 0 it is empty.
  throw FileFailure(
      ConcernsInput(status) ? input.shown : ShownOutput(output.native), what,
      report.bytes_sent > 0 ? SentNote(report.bytes_sent, output.native) : "");
}

}  // namespace textconv
