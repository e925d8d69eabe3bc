// What the three JIS charsets should do, worked out by the tests on their own
// from the published index files and the Encoding Standard's pointer
// formulas. It shares nothing with the component's generated tables, so a
// fault in the generator or the tables shows as a difference.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textstream_test {

// One index file: pointer -> code point.
class JisIndex {
 public:
  static JisIndex Read(const std::filesystem::path& file);

  std::optional<char32_t> CodePoint(std::size_t pointer) const;
  // The lowest pointer of `code_point` outside [skip_first, skip_last].
  std::optional<std::size_t> FirstPointer(char32_t code_point,
                                          std::size_t skip_first = 1,
                                          std::size_t skip_last = 0) const;
  const std::map<std::size_t, char32_t>& entries() const { return entries_; }

 private:
  std::map<std::size_t, char32_t> entries_;
  std::multimap<char32_t, std::size_t> pointers_;
};

// The three index files in the project's data folder, read once.
struct JisIndexes {
  JisIndex jis0208;
  JisIndex jis0212;
  JisIndex katakana;  // pointer = halfwidth code point - U+FF61
  static const JisIndexes& Get();
};

// Pointers 8272..8835 are the NEC-selected IBM extensions, which Shift_JIS
// reads but writes in the IBM rows instead.
inline constexpr std::size_t kNecSelectedFirst = 8272;
inline constexpr std::size_t kNecSelectedLast = 8835;

// The standard's decoders for one multi-byte code.
std::optional<char32_t> ShiftJisCode(unsigned char lead, unsigned char trail);
std::optional<char32_t> EucJpCode(unsigned char lead, unsigned char trail);
std::optional<char32_t> EucJp0212Code(unsigned char row, unsigned char cell);
std::optional<char32_t> Iso2022JpCode(unsigned char row, unsigned char cell);

// The JIS-standard form of the seven characters the tables hold in their
// Windows form mapped to that Windows form; every other character as it is.
char32_t WindowsForm(char32_t code_point);

// The bytes `charset` (one of the three JIS charsets) writes for a text that
// is just `code_point`; nothing when the charset cannot hold it.
std::optional<std::string> ExpectedBytesAlone(std::u16string_view charset,
                                              char32_t code_point);
// Whether a save in `charset` accepts the character (any of the six).
bool Holds(std::u16string_view charset, char32_t code_point);
// The character that reading back a saved `code_point` gives.
char32_t ReadBack(std::u16string_view charset, char32_t code_point);

// Every code point of the three index files and the halfwidth katakana,
// sorted and without repeats.
std::vector<char32_t> EveryIndexCharacter();

}  // namespace textstream_test
