#include "conversion.h"

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/status.h"

namespace textconv {
namespace {

using textstream::Status;
using textstream::StatusCode;

// A failure to open, read or write is the output's when the message names
// it; a byte or character that cannot be converted is always the input's,
// and its position the input's.
bool IsOutputFailure(const Status& status, const Output& output) {
  if (status.code() == StatusCode::kMalformedInput ||
      status.code() == StatusCode::kUnrepresentable || output.native.empty())
    return false;
  std::string quoted(1, '"');
  quoted += textstream::ReadableNative(output.native);
  quoted += '"';
  return status.message().find(quoted) != std::string::npos;
}

[[noreturn]] void Fail(const Status& status, const Input& input,
                       const Output& output) {
  if (IsOutputFailure(status, output)) {
    throw FileFailure(ShownOutput(output.native),
                      WithoutFileName(status.message(), output.native));
  }
  throw FileFailure(input.shown,
                    WithoutFileName(status.message(), input.native));
}

textstream::ConversionOptions OptionsOf(const ConversionChoices& choices,
                                        const Output& output) {
  textstream::ConversionOptions options;
  options.line_ends = static_cast<textstream::LineEnds>(choices.line_ends);
  options.unmappable = static_cast<textstream::Unmappable>(choices.unmappable);
  options.malformed = static_cast<textstream::Malformed>(choices.malformed);
  options.replacement = choices.replacement;
  options.keep_identical_target = output.keep_identical;
  options.keep_modification_time = output.keep_modification_time;
  return options;
}

Losses LossesOf(const textstream::ConversionReport& report) {
  Losses losses;
  losses.unmappable = report.unmappable;
  losses.malformed = report.malformed;
  losses.target_unchanged = report.target_unchanged;
  if (const auto& first = report.first_loss) {
    losses.malformed_first = first->malformed;
    losses.code_point = first->code_point;
    losses.line = first->line;
    losses.column = first->column;
    losses.byte_offset = first->byte_offset;
  }
  return losses;
}

}  // namespace

// The command line's choices are the component's, value for value.
static_assert(static_cast<int>(LineEnds::kCrLf) ==
              static_cast<int>(textstream::LineEnds::kCrLf));
static_assert(static_cast<int>(Unmappable::kHtml) ==
              static_cast<int>(textstream::Unmappable::kHtml));
static_assert(static_cast<int>(Malformed::kReplace) ==
              static_cast<int>(textstream::Malformed::kReplace));

Input InputNamed(std::string_view name) {
  Input input;
  input.native = NativeInput(name);
  input.shown = ShownInput(input.native);
  return input;
}

Losses Convert(std::u16string_view from, const Input& input,
               std::u16string_view to, const Output& output,
               const ConversionChoices& choices) {
  textstream::ConversionSource source;
  source.path = textstream::PathFromNative(input.native);
  source.charset = from;
  source.descriptor = input.descriptor;
  source.already_read = input.already_read;
  textstream::ConversionTarget target;
  target.path = textstream::PathFromNative(output.native);
  target.descriptor = output.descriptor;
  target.charset = to;
  textstream::ConversionReport report;
  const Status status =
      textstream::Convert(source, target, OptionsOf(choices, output), report);
  if (!status.ok()) Fail(status, input, output);
  return LossesOf(report);
}

}  // namespace textconv
