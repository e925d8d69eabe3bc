// The Encoding Standard's index files for the JIS charsets, read as they are
// published.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace charset_model {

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

// Every code point the index files map, sorted and without repeats.
const std::u32string& IndexCodePoints();
// The same with the halfwidth katakana, which the charsets hold by rule
// rather than by index.
std::vector<char32_t> EveryIndexCharacter();

}  // namespace charset_model
