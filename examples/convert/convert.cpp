// convert FROM TO < in > out: standard input in the charset FROM written to
// standard output in TO, strictly; what fails is said on standard error
// from the failure's data, and the exit status is 1.
//
// FROM and TO are the library's charset names: euc-jp, iso-2022-jp,
// shift_jis, unicodeFFFE (UTF-16BE), unicode (UTF-16LE), utf-8.
#include <textstream/memory.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::u16string Utf16(const char* ascii) {
  return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

void SayWhere(const textstream::FailurePlace& place) {
  if (place.byte_offset)
    std::fprintf(stderr, "convert: malformed input at byte %llu\n",
                 static_cast<unsigned long long>(*place.byte_offset));
  if (place.code_point)
    std::fprintf(stderr, "convert: U+%04X at line %llu, column %llu\n",
                 static_cast<unsigned>(*place.code_point),
                 static_cast<unsigned long long>(*place.line),
                 static_cast<unsigned long long>(*place.column));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert FROM TO < in > out\n");
    return 2;
  }
  const std::string in{std::istreambuf_iterator<char>(std::cin),
                       std::istreambuf_iterator<char>()};
  std::string out;
  textstream::ConversionOptions options;
  options.byte_order_mark = textstream::ByteOrderMark::kWithout;
  textstream::ConversionReport report;
  const textstream::Status status =
      textstream::ConvertBytes(in, Utf16(argv[1]), Utf16(argv[2]), options, out,
                               report, u"(standard input)");
  if (!status.ok()) {
    std::fprintf(stderr, "convert: %s\n", status.message().c_str());
    SayWhere(status.place());
    return 1;
  }
  std::cout << out;
  return std::cout.flush() ? 0 : 1;
}
