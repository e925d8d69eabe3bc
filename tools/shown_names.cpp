/*
 * Turns file names from the command line into the paths that get opened and the text that messages
 * show. A "-" first becomes a /dev path, and the Shown functions recognise that path, so they must
 * be given the native name and not the raw argument. Other names go through ShellQuoted, which
 * scans the bytes once and picks the plainest form that still pastes back: bare, single quotes,
 * double quotes, or WithEscapes.
 */
#include "shown_names.h"

#include <cstdio>

namespace textconv {
namespace {

bool IsLiteral(unsigned char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9'))
    return true;
  // At the start of a word a shell expands ~ and takes # as a comment; further in, both are plain.
  if (c == '~' || c == '#') return !first;
  return std::string_view("%+,-./:=@_").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The length of the printable UTF-8 character at `at` (beyond ASCII: no C1
// control), or 0.
std::size_t PrintableUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is unprintable, and this check keeps the loop below
  // within the text.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Indexed by length, the smallest code allowed: this rejects overlong forms, such as E0 80 80,
  // which decodes to 0, below 0x800. For two bytes the bound is 0xA0, which also shuts out C1
  // controls; C3 A9 gives 0xE9 and passes.
  const char32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code >= least[length] && code <= 0x10FFFF && !surrogate ? length : 0;
}

std::string Escaped(unsigned char c) {
  switch (c) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", c);
  return octal;
}

bool Unprintable(unsigned char c) { return c < 0x20 || c == 0x7F; }

// In single quotes, each byte that is not printable in a $'...' of its own
// between them, as coreutils writes them.
std::string WithEscapes(std::string_view name) {
  std::string shown = "'";
  bool escaping = false;  // within $'...'
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    const std::size_t printable =
        c >= 0x80 ? PrintableUtf8(name, at) : !Unprintable(c);
    if (printable == 0) {
      if (escaping) {
        // Reopens the $'...' just closed, so that adjacent escapes share one: bytes FF FE give
        // ''$'\377\376'.
        shown.pop_back();
      } else {
        shown.append("'$'");
      }
      shown.append(Escaped(c)).push_back('\'');
      escaping = true;
      ++at;
      continue;
    }
    if (escaping) shown.push_back('\'');
    escaping = false;
    const std::string_view piece = name.substr(at, printable);
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again.
    shown.append(piece == "'" ? std::string_view("'\\''") : piece);
    at += printable;
  }
  // After an escape the $'...' is already closed, and another quote would be left unbalanced.
  if (!escaping) shown.push_back('\'');
  return shown;
}

std::string Between(char quote, std::string_view name) {
  std::string quoted(1, quote);
  quoted.append(name).push_back(quote);
  return quoted;
}

}  // namespace

std::string ShellQuoted(std::string_view name) {
  // An empty name needs quotes, or it would vanish from a command line; it ends up as ''.
  bool literal = !name.empty();
  bool printable = true;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80) {
      const std::size_t length = PrintableUtf8(name, at);
      printable = printable && length > 0;
      at += length > 0 ? length : 1;
      continue;
    }
    literal = literal && IsLiteral(c, at == 0);
    printable = printable && !Unprintable(c);
    ++at;
  }
  if (literal && printable) return std::string(name);
  if (!printable) return WithEscapes(name);
  if (name.find('\'') == std::string_view::npos) return Between('\'', name);
  // These characters keep a special meaning within double quotes, so it's $5 falls through to
  // 'it'\''s $5'.
  if (name.find_first_of("\"$`\\!") == std::string_view::npos)
    return Between('"', name);
  return WithEscapes(name);
}

std::string NativeInput(std::string_view name) {
  return name == "-" ? "/dev/stdin" : std::string(name);
}

std::string NativeOutput(std::string_view name) {
  return name == "-" ? "/dev/stdout" : std::string(name);
}

std::string ShownInput(std::string_view native) {
  if (native == "/dev/stdin") return "(standard input)";
  return ShellQuoted(native);
}

std::string ShownOutput(std::string_view native) {
  if (native == "/dev/stdout") return "(standard output)";
  return ShellQuoted(native);
}

Input InputNamed(std::string_view name) {
  Input input;
  input.native = NativeInput(name);
  input.shown = ShownInput(input.native);
  return input;
}

}  // namespace textconv
