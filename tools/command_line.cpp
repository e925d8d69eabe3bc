/*
 * Turns the arguments into a Request, or throws UsageError, without opening a file. ParseOptions
 * first sorts the arguments into a Parsed that keeps option values as raw strings, and
 * ParseCommandLine then picks the action. For a conversion, ConversionRequest chooses between the
 * four-operand form and the -f/-t form, and OptionsOf turns the raw strings into the component's
 * choices. Suffixes and special names come last, because they change charset names and options
 * already stored in the request.
 */
#include "command_line.h"

#include <optional>
#include <string_view>

#include "charset_labels.h"
#include "notices.h"

namespace textconv {
namespace {

using textstream::KanaCase;
using textstream::LineEnds;
using textstream::Malformed;
using textstream::Normalization;
using textstream::Unmappable;

// What the options say, before their values are checked and the operands
// placed. The last of options that say the same thing wins.
struct Parsed {
  // Unset and empty differ: without --eol the default stays, while "--eol=" reaches LineEndsNamed
  // and is refused. Likewise an explicit "-o -" still counts as an output in CheckDestination.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> output;
  std::optional<std::string> eol;
  std::optional<std::string> unmappable;
  std::optional<std::string> malformed;
  std::optional<std::string> replacement;
  std::optional<ByteOrderMark> bom;
  Destination destination = Destination::kOutput;
  textstream::ConversionOptions changes;  // the text stage alone
  bool detect = false;
  bool list = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> operands;
};

// The member pointer says which field of Parsed takes the value, so a new value option needs only
// a field and a row in the table.
struct ValueOption {
  std::string_view short_name;  // "-f", or empty
  std::string_view long_name;   // "--from-code"
  std::optional<std::string> Parsed::*field;
};

const ValueOption kValueOptions[] = {
    {"-f", "--from-code", &Parsed::from},
    {"-t", "--to-code", &Parsed::to},
    {"-o", "--output", &Parsed::output},
    {"", "--eol", &Parsed::eol},
    {"", "--unmappable", &Parsed::unmappable},
    {"", "--malformed", &Parsed::malformed},
    {"", "--replacement", &Parsed::replacement},
};

// Accepts "-f sjis", "-fsjis", "--from-code sjis" and "--from-code=sjis". When the value is an
// argument of its own, i is moved onto it, so that the caller's loop does not read it again as an
// option or operand.
bool TakeValueOption(const std::vector<std::string>& arguments, std::size_t& i,
                     Parsed& parsed) {
  const std::string& argument = arguments[i];
  for (const ValueOption& option : kValueOptions) {
    const bool has_short = !option.short_name.empty();
    if ((has_short && argument == option.short_name) ||
        argument == option.long_name) {
      // Only a missing argument is an error. The next one is taken whatever it looks like, so "-f
      // --nfc" names the charset "--nfc".
      if (i + 1 == arguments.size())
        throw UsageError("option " + argument + " needs a value");
      parsed.*option.field = arguments[++i];
    } else if (has_short && argument.starts_with(option.short_name) &&
               !argument.starts_with("--")) {
      parsed.*option.field = argument.substr(option.short_name.size());
    } else if (argument.starts_with(std::string(option.long_name) + "=")) {
      parsed.*option.field = argument.substr(option.long_name.size() + 1);
    } else {
      continue;
    }
    return true;
  }
  return false;
}

// Only records the action; parsing goes on, so a later unknown option still throws. If several
// actions are given, ParseCommandLine decides between them, not their order here.
bool TakeAction(const std::string& argument, Parsed& parsed) {
  if (argument == "-l" || argument == "--list") {
    parsed.list = true;
  } else if (argument == "-h" || argument == "--help") {
    parsed.help = true;
  } else if (argument == "--version") {
    parsed.version = true;
  } else if (argument == "--detect" || argument == "--guess") {
    parsed.detect = true;
  } else {
    return false;
  }
  return true;
}

// The text stage's options, nkf's letters among them.
bool TakeTextChange(const std::string& argument,
                    textstream::ConversionOptions& changes) {
  if (argument == "--nfc") {
    changes.normalization = Normalization::kNfc;
  } else if (argument == "--nfkc") {
    changes.normalization = Normalization::kNfkc;
  } else if (argument == "-X" || argument == "--fullwidth-kana") {
    changes.fullwidth_kana = true;
  } else if (argument == "-Z" || argument == "--halfwidth-ascii") {
    changes.halfwidth_ascii = true;
  } else if (argument == "--hiragana") {
    changes.kana = KanaCase::kHiragana;
  } else if (argument == "--katakana") {
    changes.kana = KanaCase::kKatakana;
  } else if (argument == "-m" || argument == "--mime-decode") {
    changes.encoded_words = true;
  } else if (argument == "-M" || argument == "--mime-encode") {
    changes.write_encoded_words = true;
  } else if (argument == "--numeric-refs") {
    changes.numeric_references = true;
  } else {
    return false;
  }
  return true;
}

// nkf's and iconv's short forms of the value options.
bool TakeConversionFlag(const std::string& argument, Parsed& parsed) {
  if (argument == "--bom") {
    parsed.bom = ByteOrderMark::kWith;
  } else if (argument == "--no-bom") {
    parsed.bom = ByteOrderMark::kWithout;
  } else if (argument == "--in-place") {
    parsed.destination = Destination::kInPlace;
  } else if (argument == "--overwrite") {
    parsed.destination = Destination::kOverwrite;
  } else if (argument == "-Lu") {
    parsed.eol = "lf";
  } else if (argument == "-Lw") {
    parsed.eol = "crlf";
  } else if (argument == "-c") {
    // Both fields are set as if typed, so a later --malformed=fail undoes that half of -c and
    // leaves the other.
    parsed.unmappable = "skip";
    parsed.malformed = "skip";
  } else {
    return TakeTextChange(argument, parsed.changes);
  }
  return true;
}

// Options and operands may be mixed in any order. Each Take function returns false for an argument
// it does not know, and only when all have declined is the option unknown.
Parsed ParseOptions(const std::vector<std::string>& arguments) {
  Parsed parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is an operand, standing for standard input or output. After "--" everything is
    // one, which lets a file be called "-x".
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      parsed.operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (!TakeAction(argument, parsed) &&
               !TakeConversionFlag(argument, parsed) &&
               !TakeValueOption(arguments, i, parsed)) {
      throw UsageError("unknown option " + argument);
    }
  }
  return parsed;
}

// Being noreturn, it lets the functions below end with this call instead of a return value.
[[noreturn]] void BadValue(std::string_view option, const std::string& value,
                           std::string_view allowed) {
  throw UsageError("--" + std::string(option) + " takes " +
                   std::string(allowed) + ", not \"" + value + "\"");
}

LineEnds LineEndsNamed(const std::string& value) {
  if (value == "keep") return LineEnds::kKeep;
  if (value == "lf") return LineEnds::kLf;
  if (value == "crlf") return LineEnds::kCrLf;
  BadValue("eol", value, "lf, crlf or keep");
}

Unmappable UnmappableNamed(const std::string& value) {
  if (value == "fail") return Unmappable::kFail;
  if (value == "skip") return Unmappable::kSkip;
  if (value == "replace") return Unmappable::kReplace;
  if (value == "html") return Unmappable::kHtml;
  if (value == "translit") return Unmappable::kTranslit;
  BadValue("unmappable", value, "fail, skip, replace, html or translit");
}

Malformed MalformedNamed(const std::string& value) {
  if (value == "fail") return Malformed::kFail;
  if (value == "skip") return Malformed::kSkip;
  if (value == "replace") return Malformed::kReplace;
  BadValue("malformed", value, "fail, skip or replace");
}

// Six digits at most keep the value within 0xFFFFFF, so the shifts cannot overflow. That still
// exceeds Unicode's range, which CodePointOf checks.
std::optional<char32_t> HexCodePoint(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  char32_t code = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(digit);
  }
  return code;
}

// Exactly one character in its shortest UTF-8 form.
std::optional<char32_t> Utf8CodePoint(std::string_view bytes) {
  // Empty input gives lead 0, which both the ASCII test and the lead-byte test turn away.
  const auto lead = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
  if (lead > 0 && lead < 0x80 && bytes.size() == 1) return lead;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up would lie beyond
  // U+10FFFF. The exact length also refuses a second character after the first.
  if (lead < 0xC2 || lead > 0xF4 || bytes.size() != length) return std::nullopt;
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. Each
  // further byte adds six bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (next & 0x3F);
  }
  // Refuses overlong forms the lead byte alone does not show: E0 81 81 decodes to 0x41, below the
  // 0x800 where three-byte forms start.
  const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < shortest) return std::nullopt;
  return code;
}

// One character: as typed (UTF-8), or as U+HHHH.
std::optional<char32_t> CodePointOf(std::string_view value) {
  // The size test leaves a plain "U" to be read as the character itself.
  const bool hex = value.size() > 2 && (value[0] == 'U' || value[0] == 'u') &&
                   value[1] == '+';
  const auto code = hex ? HexCodePoint(value.substr(2)) : Utf8CodePoint(value);
  // Both ways of typing need this check: U+D800 passes the hex reader, and the bytes F4 90 80 80
  // decode to 0x110000. Zero is refused as well, so U+0 is no replacement.
  if (!code || *code == 0 || *code > 0x10FFFF ||
      (*code >= 0xD800 && *code <= 0xDFFF))
    return std::nullopt;
  return code;
}

// Starts from the text changes already gathered and overwrites only what was given, so absent
// options keep the component's defaults. Throws UsageError for a value that is not in the lists
// above.
textstream::ConversionOptions OptionsOf(const Parsed& parsed) {
  textstream::ConversionOptions choices = parsed.changes;
  if (parsed.eol) choices.line_ends = LineEndsNamed(*parsed.eol);
  if (parsed.unmappable)
    choices.unmappable = UnmappableNamed(*parsed.unmappable);
  if (parsed.malformed) choices.malformed = MalformedNamed(*parsed.malformed);
  if (parsed.replacement) {
    const auto code = CodePointOf(*parsed.replacement);
    if (!code)
      throw UsageError("--replacement takes one character (or U+HHHH), not \"" +
                       *parsed.replacement + "\"");
    // Needs both policies settled, so it follows their assignment. With -c both are skip, and a
    // replacement is refused.
    if (choices.unmappable != Unmappable::kReplace &&
        choices.malformed != Malformed::kReplace)
      throw UsageError(
          "--replacement needs --unmappable=replace or --malformed=replace");
    choices.replacement = *code;
  }
  return choices;
}

// iconv's "-t NAME//TRANSLIT" and "//IGNORE" (either or both, in any case)
// say what becomes of a character NAME lacks, as --unmappable would.
void TakeIconvSuffixes(Request& request) {
  // Strips suffixes from the right until none is known. "euc-jp//TRANSLIT//IGNORE" sets skip, then
  // translit, and leaves "euc-jp". A suffix overrides the policy --unmappable set, except as noted
  // for IGNORE.
  for (;;) {
    const std::size_t slashes = request.to.rfind("//");
    if (slashes == std::string::npos) return;
    std::string suffix = request.to.substr(slashes + 2);
    for (char& c : suffix)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (suffix == "TRANSLIT") {
      request.options.unmappable = Unmappable::kTranslit;
    } else if (suffix == "IGNORE") {
      // Translit wins over skip, so the two suffixes mean the same in either order.
      if (request.options.unmappable != Unmappable::kTranslit)
        request.options.unmappable = Unmappable::kSkip;
    } else {
      // An unknown suffix stays in the name, which then matches no charset label.
      return;
    }
    request.to.erase(slashes);
  }
}

// "utf-8-mac" is read as UTF-8 and composed, as nkf and macOS's iconv read
// the decomposed names of its file systems.
void TakeMacUtf8(Request& request) {
  if (IsMacUtf8(request.to))
    throw UsageError("utf-8-mac is read only; write utf-8 (composed)");
  if (!IsMacUtf8(request.from)) return;
  // The label tables do not hold utf-8-mac, so the name must be replaced before the charset is
  // looked up.
  request.from = "utf-8";
  // An explicit --nfkc is kept, as it composes too.
  if (request.options.normalization == Normalization::kNone)
    request.options.normalization = Normalization::kNfc;
}

// The original form: FROM INPUT TO OUTPUT, as the benchmark and the
// window's users know it.
bool IsOriginalForm(const Parsed& parsed) {
  // Four operands alone do not decide it: with -f, -t, -o, --in-place or --overwrite they are four
  // files.
  return !parsed.from && !parsed.to && !parsed.output &&
         parsed.destination == Destination::kOutput &&
         parsed.operands.size() == 4;
}

// Looks at the operands as typed, before an empty list is replaced by "-": neither option can work
// on standard input, so at least one real file must be named.
void CheckDestination(const Parsed& parsed) {
  if (parsed.destination == Destination::kOutput) return;
  const std::string option = parsed.destination == Destination::kInPlace
                                 ? "--in-place"
                                 : "--overwrite";
  if (parsed.output) throw UsageError(option + " and -o exclude each other");
  if (parsed.operands.empty())
    throw UsageError(option + " needs at least one file");
  for (const std::string& operand : parsed.operands) {
    if (operand == "-")
      throw UsageError(option + " cannot replace standard input");
  }
}

Request ConversionRequest(const Parsed& parsed) {
  Request request;
  if (IsOriginalForm(parsed)) {
    request.from = parsed.operands[0];
    request.files = {parsed.operands[1]};
    request.to = parsed.operands[2];
    request.output = parsed.operands[3];
    // This form marks UTF-8 and UTF-16 output unless --no-bom is given, whereas the -t form below
    // goes by the name. Iconv suffixes are not cut from the name here.
    request.bom = parsed.bom.value_or(ByteOrderMark::kAsWindowWrites);
    request.options = OptionsOf(parsed);
    TakeMacUtf8(request);
    return request;
  }
  if (!parsed.from && !parsed.to && parsed.operands.empty())
    throw UsageError("no charsets given");
  if (!parsed.from) throw UsageError("no input charset given (-f)");
  if (!parsed.to) throw UsageError("no output charset given (-t)");
  CheckDestination(parsed);
  request.from = *parsed.from;
  request.to = *parsed.to;
  request.files = parsed.operands;
  if (request.files.empty()) request.files = {"-"};
  request.output = parsed.output.value_or("-");
  request.destination = parsed.destination;
  request.bom = parsed.bom.value_or(ByteOrderMark::kAsNamed);
  request.options = OptionsOf(parsed);
  // The order matters. OptionsOf assigns the options whole and would wipe out what the next two
  // calls set, and the suffix must be gone before "utf-8-mac//TRANSLIT" can be recognised as
  // utf-8-mac.
  TakeIconvSuffixes(request);
  TakeMacUtf8(request);
  return request;
}

}  // namespace

Request ParseCommandLine(const std::vector<std::string>& arguments) {
  // Help wins over version, then list, then detect, then converting. Option values are checked
  // only for a conversion, so "--help --eol=x" still shows the help.
  const Parsed parsed = ParseOptions(arguments);
  Request request;
  if (parsed.help) {
    request.action = Action::kHelp;
  } else if (parsed.version) {
    request.action = Action::kVersion;
  } else if (parsed.list) {
    request.action = Action::kList;
  } else if (parsed.detect) {
    request.action = Action::kDetect;
    request.files = parsed.operands;
    if (request.files.empty()) request.files = {"-"};
  } else {
    request = ConversionRequest(parsed);
  }
  return request;
}

}  // namespace textconv
