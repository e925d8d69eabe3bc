#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {
namespace {

std::filesystem::path MakeScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/dev/shm") +
                        "/textstream-fuzz.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create " + pattern);
  return pattern;
}

struct Scratch {
  std::filesystem::path path = MakeScratchFolder();
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Fail("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(ScratchFolder())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

textstream::StreamPtr OpenStream(std::u16string_view charset) {
  textstream::StreamPtr stream;
  FUZZ_EXPECT(textstream::CoStream::Create(stream).ok(), "create");
  FUZZ_EXPECT(stream
                  ->Open(textstream::kNoSource, textstream::adModeUnknown,
                         textstream::adOpenStreamUnspecified, u"", u"")
                  .ok(),
              "open");
  FUZZ_EXPECT(stream->Position(0).ok(), "position");
  FUZZ_EXPECT(stream->Charset(charset).ok(), "charset " + Printable(charset));
  return stream;
}

std::u16string AllText(textstream::Stream& stream) {
  std::u16string text;
  FUZZ_EXPECT(stream.Position(0).ok(), "position before reading");
  FUZZ_EXPECT(stream.ReadText(textstream::adReadAll, text).ok(), "read text");
  return text;
}

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text.substr(0, 300)) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u" + Hex(unit).substr(2);
    }
  }
  return out;
}

bool Same(std::u16string_view a, std::u16string_view b) { return a == b; }
bool Same(std::string_view a, std::string_view b) { return a == b; }

std::string Hex(char32_t code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X",
                static_cast<unsigned>(code_point));
  return buffer;
}

bool Mentions(std::string_view message, std::string_view label,
              std::size_t number) {
  const std::string wanted = std::string(label) + std::to_string(number);
  for (std::size_t at = message.find(wanted); at != std::string_view::npos;
       at = message.find(wanted, at + 1)) {
    const std::size_t after = at + wanted.size();
    if (after == message.size() || message[after] < '0' || message[after] > '9')
      return true;
  }
  return false;
}

std::u16string UnitsFromBytes(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return units;
}

}  // namespace fuzz
