// textconv FROM_CHARSET INPUT TO_CHARSET OUTPUT
//
// Converts one file with exactly the stream calls the converter window makes
// for one conversion, so scripts and benchmarks measure the real thing.
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include "textstream/native_path.h"
#include "textstream/status.h"
#include "textstream/stream.h"
#include "textstream/stream_closer.h"

namespace {

using textstream::Check;

void Convert(const std::u16string& from, const std::u16string& input,
             const std::u16string& to, const std::u16string& output) {
  textstream::StreamPtr read_stream;
  Check(textstream::CoStream::Create(read_stream));
  textstream::StreamCloser close_read(read_stream);
  Check(read_stream->Open(textstream::kNoSource, textstream::adModeUnknown,
                          textstream::adOpenStreamUnspecified, u"", u""));
  Check(read_stream->Position(0));
  Check(read_stream->Charset(from));
  Check(read_stream->LoadFromFile(input));

  textstream::StreamPtr write_stream;
  Check(textstream::CoStream::Create(write_stream));
  textstream::StreamCloser close_write(write_stream);
  Check(write_stream->Open(textstream::kNoSource, textstream::adModeUnknown,
                           textstream::adOpenStreamUnspecified, u"", u""));
  Check(write_stream->Position(0));
  Check(write_stream->Charset(to));
  Check(read_stream->Position(0));
  Check(read_stream->CopyTo(write_stream.get(), textstream::adCopyAll));
  Check(write_stream->SaveToFile(output, textstream::adSaveCreateOverWrite));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr
        << "usage: textconv FROM_CHARSET INPUT TO_CHARSET OUTPUT\n"
           "charsets: euc-jp iso-2022-jp shift_jis unicodeFFFE unicode utf-8\n";
    return 2;
  }
  // A file-size limit should fail the write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    using textstream::PathFromNative;
    Convert(PathFromNative(argv[1]), PathFromNative(argv[2]),
            PathFromNative(argv[3]), PathFromNative(argv[4]));
  } catch (const textstream::Error& e) {
    std::cerr << "textconv: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
