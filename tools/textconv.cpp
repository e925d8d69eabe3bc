// textconv FROM_CHARSET INPUT TO_CHARSET OUTPUT
//
// Converts one file with exactly the stream calls the converter window makes
// for one conversion, so scripts and benchmarks measure the real thing.
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include "textstream/status.h"
#include "textstream/stream.h"
#include "textstream/stream_closer.h"

namespace {

using textstream::Check;

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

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
    Convert(Utf16(argv[1]), Utf16(argv[2]), Utf16(argv[3]), Utf16(argv[4]));
  } catch (const textstream::Error& e) {
    std::cerr << "textconv: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
