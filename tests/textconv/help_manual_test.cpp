// --help and the manual page say the same: the same options, and the same
// names for each charset as --list prints.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_textconv.h"

namespace {

using textconv_test::RunTextconv;
using textconv_test::TempDir;

// A source that cannot be opened gives an empty string, not an error; the comparisons in the tests
// below then fail, as no option or charset is found in it.
std::string ManualSource() {
  std::ifstream in(TEXTCONV_MAN_PAGE_SOURCE);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Line feeds are dropped and empty lines kept: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every "-x" or "--word" that starts a word of `spec`.
std::set<std::string> OptionsIn(const std::string& spec) {
  std::set<std::string> found;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    // A hyphen inside a word, as in "in-place", starts no option.
    const bool starts_word = i == 0 || spec[i - 1] == ' ' || spec[i - 1] == ',';
    if (!starts_word || spec[i] != '-') continue;
    // In "-o, --output=FILE" the first round takes "-o" and stops at the comma, the next takes
    // "--output" and stops at the equals sign.
    std::size_t end = i + 1;
    if (end < spec.size() && spec[end] == '-') ++end;
    const std::size_t name = end;
    // A hyphen counts as part of the name only after its first letter, so a bare "--" has no name
    // and is not inserted.
    while (end < spec.size() && ((spec[end] >= 'a' && spec[end] <= 'z') ||
                                 (spec[end] >= 'A' && spec[end] <= 'Z') ||
                                 (end > name && spec[end] == '-')))
      ++end;
    if (end > name) found.insert(spec.substr(i, end - i));
    i = end;
  }
  return found;
}

// The option column of each line that starts with an option.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : Lines(help)) {
    const std::size_t start = line.find_first_not_of(' ');
    // An option line is indented; text at the left edge is passed over even if it starts with a
    // hyphen.
    if (start == std::string::npos || line[start] != '-' || start == 0)
      continue;
    // Two spaces part the options from their description. Without them find gives npos, and substr
    // then takes the rest of the line.
    const std::string spec = line.substr(start, line.find("  ", start) - start);
    options.merge(OptionsIn(spec));
  }
  return options;
}

// Takes the roff out of a tag line: "\fB\-\-in\-place\fR" becomes "--in-place". Font escapes go
// whole, three characters each, while an escaped hyphen loses just its backslash.
std::string Unescaped(std::string roff) {
  for (const char* font : {"\\fB", "\\fR", "\\fI"}) {
    for (std::size_t at; (at = roff.find(font)) != std::string::npos;)
      roff.erase(at, 3);
  }
  for (std::size_t at; (at = roff.find("\\-")) != std::string::npos;)
    roff.erase(at, 1);
  return roff;
}

// The tag line after each .TP of the OPTIONS section.
std::set<std::string> ManualOptions(const std::string& source) {
  std::set<std::string> options;
  const std::vector<std::string> lines = Lines(source);
  bool in_options = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // Any other section heading switches the collecting off again.
    if (lines[i].starts_with(".SH")) in_options = lines[i] == ".SH OPTIONS";
    if (in_options && lines[i] == ".TP")
      options.merge(OptionsIn(Unescaped(lines[i + 1])));
  }
  return options;
}

// Title -> names, from the CHARSETS section: ".TP", the title, then the
// names over one or more lines.
std::map<std::string, std::string> ManualCharsets(const std::string& source) {
  std::map<std::string, std::string> charsets;
  const std::vector<std::string> lines = Lines(source);
  bool in_charsets = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) in_charsets = lines[i] == ".SH CHARSETS";
    // A tag needs a title line and at least one line after it to count as a charset.
    if (!in_charsets || lines[i] != ".TP" || i + 2 >= lines.size()) continue;
    std::string names;
    // An empty line does not end the names: index 0 of an empty string reads as NUL, not as a full
    // stop.
    for (std::size_t k = i + 2; k < lines.size() && lines[k][0] != '.'; ++k)
      names += (names.empty() ? "" : " ") + lines[k];
    charsets[lines[i + 1]] = names;
  }
  return charsets;
}

TEST(HelpAndManual, NameTheSameOptions) {
  TempDir dir;
  const auto help = RunTextconv({"--help"}, dir.path());
  ASSERT_EQ(help.status, 0);
  ASSERT_TRUE(help.err.empty());
  const std::set<std::string> in_help = HelpOptions(help.out);
  const std::set<std::string> in_manual = ManualOptions(ManualSource());
  // Two empty sets would be equal, so a lower bound shows that options were found at all.
  EXPECT_GE(in_help.size(), 10u);
  EXPECT_EQ(in_help, in_manual);
}

TEST(HelpAndManual, ManualListsEveryNameOfTheList) {
  TempDir dir;
  const auto list = RunTextconv({"--list"}, dir.path());
  ASSERT_EQ(list.status, 0);
  const auto in_manual = ManualCharsets(ManualSource());
  std::size_t lines = 0;
  for (const std::string& line : Lines(list.out)) {
    if (line.empty()) break;  // then the names not accepted
    std::istringstream words(line);
    std::string title, name, names;
    words >> title;
    while (words >> name) names += (names.empty() ? "" : " ") + name;
    ASSERT_TRUE(in_manual.contains(title)) << title;
    EXPECT_EQ(in_manual.at(title), names) << title;
    ++lines;
  }
  // With each listed title found above, equal counts mean the manual has no charset that the list
  // lacks.
  EXPECT_EQ(lines, in_manual.size());
  EXPECT_EQ(lines, 7u);
}

}  // namespace
