#include "conversion.h"

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/status.h"

namespace textconv {
namespace {

using textstream::Status;
using textstream::StatusCode;

bool Names(const std::string& message, const std::string& native) {
  std::string quoted(1, '"');
  quoted.append(textstream::ReadableNative(native)).push_back('"');
  return message.find(quoted) != std::string::npos;
}

// A malformed byte or a character the target cannot hold is a fault of the
// input, and placed in it; a file that cannot be read is the input's, and
// any other failure the output's.
bool ConcernsInput(const Status& status, const Input& input,
                   const std::string& output) {
  if (status.code() == StatusCode::kMalformedInput ||
      status.code() == StatusCode::kUnrepresentable)
    return true;
  if (!Names(status.message(), input.native)) return false;
  return input.native != output || status.message().starts_with("Cannot read");
}

std::string SentNote(std::uint64_t bytes, const std::string& output) {
  return " (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " had already been written to " + ShownOutput(output) + ")";
}

}  // namespace

void Convert(std::u16string_view from, const Input& input, const Opened& opened,
             std::u16string_view to, const std::string& output) {
  textstream::ConversionSource source;
  source.path = textstream::PathFromNative(input.native);
  source.descriptor = opened.descriptor;
  source.charset = from;
  source.already_read = opened.already_read;
  textstream::ConversionTarget target;
  target.path = textstream::PathFromNative(output);
  target.charset = to;
  textstream::ConversionReport report;
  const Status status = textstream::Convert(source, target, {}, report);
  if (status.ok()) return;
  const bool of_input = ConcernsInput(status, input, output);
  std::string what =
      WithoutFileName(status.message(), of_input ? input.native : output);
  if (report.bytes_sent > 0) what += SentNote(report.bytes_sent, output);
  throw FileFailure(of_input ? input.shown : ShownOutput(output), what);
}

}  // namespace textconv
