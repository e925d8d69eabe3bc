/*
 * Implements the fuzz targets' shared helpers: one scratch folder per process, text made printable
 * for failure messages, and input bytes turned into code units.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <system_error>

#include "charset_model/message_terms.h"

namespace fuzz {
namespace {

std::filesystem::path MakeScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/dev/shm") +
                        "/textstream-fuzz.XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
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
  // Built on the first call and destroyed at normal exit; Fail aborts, which skips the destructor
  // and leaves the folder behind.
  static const Scratch scratch;
  return scratch.path;
}

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text.substr(0, 300)) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u" + model::CodePointName(unit).substr(2);
    }
  }
  return out;
}

bool Same(std::u16string_view a, std::u16string_view b) { return a == b; }
bool Same(std::string_view a, std::string_view b) { return a == b; }

std::u16string UnitsFromBytes(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The bytes 41 30 (hex) give the unit 0x3041. Testing i + 1 also keeps empty input from
  // underflowing.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return units;
}

}  // namespace fuzz
