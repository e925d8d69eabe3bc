// What the command line asks for, checked but not yet acted on.
#pragma once

#include <string>
#include <vector>

namespace textconv {

enum class Action { kConvert, kDetect, kList, kHelp, kVersion };

// Where each converted file goes.
enum class Destination {
  kOutput,     // one after another to -o or standard output
  kInPlace,    // each file replaced by its conversion (nkf --in-place)
  kOverwrite,  // the same, keeping the file's modification time
};

enum class ByteOrderMark {
  kAsNamed,  // -t: only the unmarked "utf-16" has one, as iconv writes it
  kAsWindowWrites,  // the original form: UTF-8 and UTF-16 with one
  kWith,
  kWithout,
};

enum class LineEnds { kKeep, kLf, kCrLf };
enum class Unmappable { kFail, kSkip, kReplace, kHtml, kTranslit };
enum class Malformed { kFail, kSkip, kReplace };
enum class Normalization { kNone, kNfc, kNfkc };
enum class KanaCase { kKeep, kHiragana, kKatakana };

// What the text stage changes between reading and writing.
struct TextChanges {
  bool encoded_words = false;        // -m
  bool write_encoded_words = false;  // -M
  bool numeric_references = false;   // --numeric-refs
  Normalization normalization = Normalization::kNone;
  bool fullwidth_kana = false;   // -X
  bool halfwidth_ascii = false;  // -Z
  KanaCase kana = KanaCase::kKeep;
};

// How each file is converted, beyond its charsets.
struct ConversionChoices {
  ByteOrderMark bom = ByteOrderMark::kAsNamed;
  LineEnds line_ends = LineEnds::kKeep;
  Unmappable unmappable = Unmappable::kFail;
  Malformed malformed = Malformed::kFail;
  char32_t replacement = 0;  // 0: U+FFFD where the target holds it, else '?'
  TextChanges changes;
};

// File names are the system's bytes, as given; "-" is standard input or
// output.
struct Request {
  Action action = Action::kConvert;
  std::string from;  // a charset name as typed, or "auto"
  std::string to;
  std::vector<std::string> files;  // the inputs, or the files to detect
  std::string output = "-";
  Destination destination = Destination::kOutput;
  ConversionChoices choices;
};

// Throws UsageError.
Request ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace textconv
