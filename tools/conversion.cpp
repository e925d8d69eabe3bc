#include "conversion.h"

#include "file_failure.h"
#include "textstream/native_path.h"
#include "textstream/status.h"
#include "textstream/stream.h"
#include "textstream/stream_closer.h"

namespace textconv {
namespace {

using textstream::Status;

void CheckInput(const Status& status, const Input& input) {
  if (!status.ok())
    throw FileFailure(input.shown,
                      WithoutFileName(status.message(), input.native));
}

// A character the target cannot hold is a fault of the input's text, and
// its line and column are the input's.
void CheckSave(const Status& status, const Input& input,
               const std::string& output) {
  if (status.ok()) return;
  if (status.code() == textstream::StatusCode::kUnrepresentable)
    CheckInput(status, input);
  throw FileFailure(ShownOutput(output),
                    WithoutFileName(status.message(), output));
}

void OpenAt(textstream::Stream& stream, std::u16string_view charset,
            const Input& input) {
  CheckInput(stream.Open(textstream::kNoSource, textstream::adModeUnknown,
                         textstream::adOpenStreamUnspecified, u"", u""),
             input);
  CheckInput(stream.Position(0), input);
  CheckInput(stream.Charset(charset), input);
}

}  // namespace

void Convert(std::u16string_view from, const Input& input,
             std::u16string_view to, const std::string& output) {
  textstream::StreamPtr read_stream;
  CheckInput(textstream::CoStream::Create(read_stream), input);
  textstream::StreamCloser close_read(read_stream);
  OpenAt(*read_stream, from, input);
  CheckInput(
      read_stream->LoadFromFile(textstream::PathFromNative(input.native)),
      input);

  textstream::StreamPtr write_stream;
  CheckInput(textstream::CoStream::Create(write_stream), input);
  textstream::StreamCloser close_write(write_stream);
  OpenAt(*write_stream, to, input);
  CheckInput(read_stream->Position(0), input);
  CheckInput(read_stream->CopyTo(write_stream.get(), textstream::adCopyAll),
             input);
  CheckSave(write_stream->SaveToFile(textstream::PathFromNative(output),
                                     textstream::adSaveCreateOverWrite),
            input, output);
}

}  // namespace textconv
