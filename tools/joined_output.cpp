/*
 * Begin opens the joined target, ConvertMany writes the texts to its descriptor in the order
 * given, and Commit comes last, reached only when no input failed. Errors of the target itself are
 * thrown as FileFailure, while those of single inputs come back as a status.
 */
#include "joined_output.h"

#include <string>

#include "file_failure.h"
#include "many_files.h"
#include "textstream/charset_names.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/without_bom.h"

namespace textconv {
namespace {

// The inputs are joined without byte-order marks; the joined file gets the
// one OUTPUT takes, once, at its start.
std::u16string_view WithoutByteOrderMark(std::u16string_view charset) {
  if (charset == textstream::kUtf8) return textstream::kUtf8WithoutBom;
  if (charset == textstream::kUtf16Le) return textstream::kUtf16LeWithoutBom;
  if (charset == textstream::kUtf16Be) return textstream::kUtf16BeWithoutBom;
  return charset;
}

void Check(const textstream::Status& status, const std::string& native_output) {
  if (!status.ok()) {
    throw FileFailure(ShownOutput(native_output), Reason(status));
  }
}

}  // namespace

int ConvertJoined(const Request& request, const FilePlan& plan) {
  const std::string native_output = NativeOutput(request.output);
  textstream::JoinedTarget joined;
  Check(joined.Begin(textstream::PathFromNative(native_output), plan.to,
                     textstream::ByteOrderMark::kAsCharsetSaves),
        native_output);
  FilePlan each = plan;
  each.to = WithoutByteOrderMark(plan.to);
  Sink sink;
  // Both ways of writing need the same descriptor: ConvertMany copies text held ahead to this one,
  // and converts big or non-regular inputs straight to the one in direct.
  sink.descriptor = joined.descriptor();
  sink.direct.native = native_output;
  sink.direct.descriptor = joined.descriptor();
  sink.shown = ShownOutput(native_output);
  sink.carries_state = true;
  // ConvertMany has already reported each failed input, so only the status is passed on.
  if (ConvertMany(request, each, sink) != 0) return 1;
  Check(joined.Commit(), native_output);
  return 0;
}

}  // namespace textconv
