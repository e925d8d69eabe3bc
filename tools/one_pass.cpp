#include "one_pass.h"

#include "notices.h"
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

textstream::ConversionOptions WithOutputs(textstream::ConversionOptions options,
                                          const Output& output) {
  options.keep_identical_target = output.keep_identical;
  options.keep_modification_time = output.keep_modification_time;
  options.clean_folder_once = output.clean_folder_once;
  return options;
}

}  // namespace

textstream::ConversionReport ConvertInOnePass(
    std::u16string_view from, const Input& input, const Opened& opened,
    std::u16string_view to, const Output& output,
    const textstream::ConversionOptions& options) {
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
      textstream::Convert(source, target, WithOutputs(options, output), report);
  if (status.ok()) return report;
  std::string what = Reason(status);
  if (report.failed_on_combining_mark)
    what +=
        "; it is a combining mark, which --nfc composes with the character "
        "before it";
  const std::string shown_output = ShownOutput(output.native);
  throw FileFailure(
      ConcernsInput(status) ? input.shown : shown_output, what,
      report.bytes_sent > 0 ? SentNote(report.bytes_sent, shown_output) : "");
}

}  // namespace textconv
