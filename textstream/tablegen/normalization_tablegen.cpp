// Generates the normalization tables from the Unicode Character Database.
//
//   normalization_tablegen UnicodeData.txt DerivedNormalizationProps.txt
//       OUTPUT.cpp
//
// Decompositions are stored fully applied, so normalizing never recurses;
// records are shared between blocks of code points that hold the same ones.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../src/text/normalization_tables.h"

namespace {

using textstream::tables::NormalizationRecord;

struct Character {
  int combining_class = 0;
  bool compatibility = false;  // its mapping has a <tag>
  std::vector<char32_t> mapping;
};

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);)
    fields.push_back(field);
  return fields;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::map<char32_t, Character> ReadUnicodeData(const char* path) {
  std::ifstream in(path);
  Require(static_cast<bool>(in), std::string("cannot open ") + path);
  std::map<char32_t, Character> characters;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = Fields(line, ';');
    if (fields.size() < 6) continue;
    Character character;
    character.combining_class = std::stoi(fields[3]);
    std::istringstream mapping(fields[5]);
    for (std::string item; mapping >> item;) {
      if (item.front() == '<') {
        character.compatibility = true;
        continue;
      }
      character.mapping.push_back(
          static_cast<char32_t>(std::stoul(item, nullptr, 16)));
    }
    characters[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
        character;
  }
  Require(characters.size() > 30000,
          std::string("too few characters in ") + path);
  return characters;
}

struct DerivedProperties {
  std::map<char32_t, std::uint8_t> quick_check;
  std::set<char32_t> composition_exclusions;
};

DerivedProperties ReadDerived(const char* path) {
  std::ifstream in(path);
  Require(static_cast<bool>(in), std::string("cannot open ") + path);
  DerivedProperties derived;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    const std::vector<std::string> fields = Fields(line, ';');
    if (fields.size() < 2) continue;
    const std::string range = Trimmed(fields[0]);
    const std::string property = Trimmed(fields[1]);
    const std::string value = fields.size() > 2 ? Trimmed(fields[2]) : "";
    const std::size_t dots = range.find("..");
    const auto first = static_cast<char32_t>(std::stoul(range, nullptr, 16));
    const auto last = dots == std::string::npos
                          ? first
                          : static_cast<char32_t>(std::stoul(
                                range.substr(dots + 2), nullptr, 16));
    std::uint8_t flag = 0;
    if (property == "NFC_QC")
      flag = value == "N" ? textstream::tables::kNfcNo
                          : textstream::tables::kNfcMaybe;
    if (property == "NFKC_QC")
      flag = value == "N" ? textstream::tables::kNfkcNo
                          : textstream::tables::kNfkcMaybe;
    for (char32_t c = first; c <= last; ++c) {
      if (flag != 0) derived.quick_check[c] |= flag;
      if (property == "Full_Composition_Exclusion")
        derived.composition_exclusions.insert(c);
    }
  }
  Require(
      !derived.quick_check.empty() && !derived.composition_exclusions.empty(),
      std::string("no quick check or exclusions in ") + path);
  return derived;
}

void Decompose(const std::map<char32_t, Character>& characters, char32_t c,
               bool compatibility, std::vector<char32_t>& out) {
  const auto found = characters.find(c);
  if (found == characters.end() || found->second.mapping.empty() ||
      (found->second.compatibility && !compatibility)) {
    out.push_back(c);
    return;
  }
  for (const char32_t part : found->second.mapping)
    Decompose(characters, part, compatibility, out);
}

// The decompositions, each stored once as its count and code points.
class Pool {
 public:
  Pool() : data_{0} {}
  std::uint16_t Add(const std::vector<char32_t>& decomposition) {
    const auto [at, added] = offsets_.try_emplace(
        decomposition, static_cast<std::uint32_t>(data_.size()));
    if (added) {
      data_.push_back(static_cast<char32_t>(decomposition.size()));
      data_.insert(data_.end(), decomposition.begin(), decomposition.end());
    }
    Require(at->second <= 0xFFFF, "decompositions past 16-bit offsets");
    return static_cast<std::uint16_t>(at->second);
  }
  const std::vector<char32_t>& data() const { return data_; }

 private:
  std::vector<char32_t> data_;
  std::map<std::vector<char32_t>, std::uint32_t> offsets_;
};

std::string Hex(std::uint32_t value) {
  char cell[16];
  std::snprintf(cell, sizeof cell, "0x%X", value);
  return cell;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: normalization_tablegen UnicodeData.txt "
                 "DerivedNormalizationProps.txt OUTPUT.cpp\n";
    return 2;
  }
  try {
    using textstream::tables::kNormalizationBlock;
    const std::map<char32_t, Character> characters = ReadUnicodeData(argv[1]);
    const DerivedProperties derived = ReadDerived(argv[2]);

    Pool pool;
    std::vector<NormalizationRecord> records(0x110000,
                                             NormalizationRecord{0, 0, 0, 0});
    for (const auto& [c, character] : characters) {
      NormalizationRecord& record = records[c];
      record.combining_class =
          static_cast<std::uint8_t>(character.combining_class);
      if (character.mapping.empty()) continue;
      std::vector<char32_t> canonical;
      std::vector<char32_t> compatibility;
      Decompose(characters, c, false, canonical);
      Decompose(characters, c, true, compatibility);
      if (canonical != std::vector<char32_t>{c})
        record.canonical = pool.Add(canonical);
      record.compatibility = pool.Add(compatibility);
    }
    for (const auto& [c, flags] : derived.quick_check)
      records[c].quick_check = flags;

    std::vector<std::uint16_t> index;
    std::vector<NormalizationRecord> blocks;
    std::map<std::string, std::uint16_t> seen;
    for (std::size_t start = 0; start < records.size();
         start += kNormalizationBlock) {
      std::string key(reinterpret_cast<const char*>(&records[start]),
                      kNormalizationBlock * sizeof(NormalizationRecord));
      const auto [at, added] = seen.try_emplace(
          key, static_cast<std::uint16_t>(blocks.size() / kNormalizationBlock));
      if (added)
        blocks.insert(blocks.end(), records.begin() + start,
                      records.begin() + start + kNormalizationBlock);
      index.push_back(at->second);
    }

    std::ostringstream out;
    out << "// Generated by normalization_tablegen from the Unicode Character "
           "Database. Do not edit.\n#include "
           "\"text/normalization_tables.h\"\n\nnamespace textstream::tables "
           "{\n\nconst std::uint16_t kNormalizationIndex[kNormalizationBlocks] "
           "= {";
    for (std::size_t i = 0; i < index.size(); ++i)
      out << (i % 16 == 0 ? "\n " : " ") << index[i] << ",";
    out << "\n};\n\nconst NormalizationRecord kNormalizationRecords[] = {";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const NormalizationRecord& r = blocks[i];
      out << (i % 4 == 0 ? "\n " : " ") << "{" << int{r.combining_class} << ", "
          << int{r.quick_check} << ", " << r.canonical << ", "
          << r.compatibility << "},";
    }
    out << "\n};\n\nconst char32_t kDecompositions[] = {";
    for (std::size_t i = 0; i < pool.data().size(); ++i)
      out << (i % 12 == 0 ? "\n " : " ") << Hex(pool.data()[i]) << ",";
    std::map<std::pair<char32_t, char32_t>, char32_t> compositions;
    for (const auto& [c, character] : characters) {
      if (!character.compatibility && character.mapping.size() == 2 &&
          derived.composition_exclusions.count(c) == 0)
        compositions[{character.mapping[0], character.mapping[1]}] = c;
    }
    Require(compositions.size() > 900, "too few compositions");
    // Open addressing: each pair in the first free slot from its hash.
    std::vector<textstream::tables::Composition> slots(
        textstream::tables::kCompositionSlots,
        textstream::tables::Composition{0, 0, 0});
    for (const auto& [pair, composite] : compositions) {
      std::size_t at =
          textstream::tables::CompositionHash(pair.first, pair.second);
      while (slots[at].first != 0)
        at = (at + 1) % textstream::tables::kCompositionSlots;
      slots[at] = {pair.first, pair.second, composite};
    }
    out << "\n};\n\nconst Composition "
           "kCompositions[kCompositionSlots] = {";
    for (const textstream::tables::Composition& slot : slots)
      out << "\n {" << Hex(slot.first) << ", " << Hex(slot.second) << ", "
          << Hex(slot.composite) << "},";
    const std::size_t count = compositions.size();
    out << "\n};\nconst std::size_t kCompositionCount = " << count
        << ";\n\n}  // namespace textstream::tables\n";

    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file.flush())
      throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "normalization_tablegen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
