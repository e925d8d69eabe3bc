/*
 * Loads the JIS index tables from text files and answers lookups in both directions. The three
 * tables are read together at the first call of JisIndexes::Get and then shared for the rest of
 * the run, so a file that is missing or has no entries throws from whichever lookup comes first.
 * IndexCodePoints derives the set of all their characters once, and EveryIndexCharacter adds the
 * halfwidth katakana to it.
 */
#include "charset_model/indexes.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "charset_model/unicode.h"

namespace charset_model {

JisIndex JisIndex::Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  JisIndex index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::size_t pointer = 0;
    std::string code_point;
    // Only the first two fields count; whatever follows them on the line is ignored, and a line
    // without both is skipped.
    if (!(fields >> pointer >> code_point)) continue;
    // Base 16 also accepts a 0x prefix, so "0x3042" gives U+3042.
    const auto value =
        static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
    index.entries_[pointer] = value;
    // A character can stand at several pointers; FirstPointer chooses among them.
    index.pointers_.emplace(value, pointer);
  }
  if (index.entries_.empty())
    throw std::runtime_error("empty " + file.string());
  return index;
}

std::optional<char32_t> JisIndex::CodePoint(std::size_t pointer) const {
  const auto found = entries_.find(pointer);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::size_t> JisIndex::FirstPointer(char32_t code_point,
                                                  std::size_t skip_first,
                                                  std::size_t skip_last) const {
  std::optional<std::size_t> first;
  const auto [begin, end] = pointers_.equal_range(code_point);
  for (auto it = begin; it != end; ++it) {
    // Both ends of the skipped range belong to it. A character whose pointers all lie inside comes
    // back as not found.
    if (it->second >= skip_first && it->second <= skip_last) continue;
    // The minimum is found by comparing, since entries with an equal key need not be in pointer
    // order.
    if (!first || it->second < *first) first = it->second;
  }
  return first;
}

const JisIndexes& JisIndexes::Get() {
  // If a read throws, the static stays uninitialized and the next call tries again.
  static const JisIndexes indexes = [] {
    const std::filesystem::path data(TEXTSTREAM_DATA_DIR);
    return JisIndexes{JisIndex::Read(data / "index-jis0208.txt"),
                      JisIndex::Read(data / "index-jis0212.txt"),
                      JisIndex::Read(data / "index-iso-2022-jp-katakana.txt")};
  }();
  return indexes;
}

const std::u32string& IndexCodePoints() {
  static const std::u32string all = [] {
    const JisIndexes& index = JisIndexes::Get();
    // The set drops characters that occur more than once and puts the rest in code point order.
    std::set<char32_t> unique;
    for (const JisIndex* table :
         {&index.jis0208, &index.jis0212, &index.katakana}) {
      for (const auto& [pointer, code_point] : table->entries()) {
        unique.insert(code_point);
      }
    }
    return std::u32string(unique.begin(), unique.end());
  }();
  return all;
}

std::vector<char32_t> EveryIndexCharacter() {
  std::set<char32_t> all(IndexCodePoints().begin(), IndexCodePoints().end());
  for (char32_t c = kHalfwidthKatakanaFirst; c <= kHalfwidthKatakanaLast; ++c)
    all.insert(c);
  return std::vector<char32_t>(all.begin(), all.end());
}

}  // namespace charset_model
