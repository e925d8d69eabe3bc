#include "charset_labels.h"

#include <algorithm>
#include <array>

#include "textstream/stream.h"

namespace textconv {
namespace {

// Each list starts with the component's name, then the Encoding Standard's
// labels, then the names glibc iconv, ICU uconv, nkf and Windows use.
constexpr std::string_view kEucJpNames[] = {
    "euc-jp", "cseucpkdfmtjapanese", "x-euc-jp", "eucjp", "euc_jp", "ujis"};
constexpr std::string_view kIso2022JpNames[] = {"iso-2022-jp", "csiso2022jp",
                                                "iso2022jp", "jis"};
constexpr std::string_view kShiftJisNames[] = {
    "shift_jis",   "csshiftjis",  "ms932",  "ms_kanji", "shift-jis",
    "sjis",        "windows-31j", "x-sjis", "cp932",    "shiftjis",
    "windows-932", "sjis-win",    "mskanji"};
constexpr std::string_view kUtf16BeNames[] = {
    "unicodefffe", "utf-16be", "utf16be", "ucs-2be", "unicodebig"};
constexpr std::string_view kUtf16LeNames[] = {
    "unicode",     "csunicode", "iso-10646-ucs-2", "ucs-2",
    "unicodefeff", "utf-16",    "utf-16le",        "utf16le",
    "utf16",       "ucs-2le",   "unicodelittle",   "cp1200"};
constexpr std::string_view kEucJpMsNames[] = {"eucjp-ms", "euc-jp-ms",
                                              "eucjpms"};
constexpr std::string_view kUtf8Names[] = {
    "utf-8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
    "utf8",  "x-unicode20utf8",   "utf_8",         "cp65001"};

// Names of variants whose mappings are not held exactly: Windows' CP51932
// and CP5022x differ from EUC-JP and ISO-2022-JP in codes of their own, and
// eucJP-win in what each tool means by it. Taking them for the charset they
// resemble would fail, or read otherwise, exactly the files that need the
// name.
constexpr std::string_view kWindowsMapping =
    "textconv does not hold Windows' mapping of it exactly";
constexpr Refused kRefused[] = {
    {"eucjp-win", "its mapping differs from tool to tool (glibc's is eucJP-ms)",
     "eucjp-ms"},
    {"cp51932", kWindowsMapping, "euc-jp"},
    {"cp50220", kWindowsMapping, "iso-2022-jp"},
    {"cp50221", kWindowsMapping, "iso-2022-jp"},
    {"cp50222", kWindowsMapping, "iso-2022-jp"},
};

// Of the UTF-16 names, only these name no byte order, so only these are
// written with a byte-order mark by default (as iconv and uconv do) and read
// in the order a byte-order mark says.
constexpr std::string_view kUnmarkedUtf16Names[] = {"utf-16", "utf16"};

// The names printed are those glibc iconv, ICU uconv and Python read the same
// way: the window's names are not all theirs ("unicode" is refused by iconv
// and read as big-endian by uconv), and glibc's SHIFT_JIS reads 0x5C as the
// yen sign and lacks Windows' rows, where its CP932 reads every pair as we
// do.
constexpr std::array<Encoding, 7> kEncodings = {{
    {"EUC-JP", textstream::kEucJp, kEucJpNames, "euc-jp"},
    // glibc's name; ICU and Python have none.
    {"eucJP-ms", textstream::kEucJpMs, kEucJpMsNames, "eucjp-ms"},
    {"ISO-2022-JP", textstream::kIso2022Jp, kIso2022JpNames, "iso-2022-jp"},
    {"Shift_JIS", textstream::kShiftJis, kShiftJisNames, "cp932"},
    {"UTF-16BE", textstream::kUtf16Be, kUtf16BeNames, "utf-16be"},
    {"UTF-16LE", textstream::kUtf16Le, kUtf16LeNames, "utf-16le"},
    {"UTF-8", textstream::kUtf8, kUtf8Names, "utf-8"},
}};

constexpr bool Names(const Encoding& encoding, std::string_view name) {
  return std::find(encoding.names.begin(), encoding.names.end(), name) !=
         encoding.names.end();
}

// Whatever textconv prints, it reads back.
constexpr bool AcceptsEveryPrintedName() {
  for (const Encoding& encoding : kEncodings) {
    if (!Names(encoding, encoding.printed)) return false;
  }
  return true;
}
static_assert(AcceptsEveryPrintedName());

// The Encoding Standard's ASCII white space.
bool IsAsciiWhiteSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string Normalised(std::string_view name) {
  while (!name.empty() && IsAsciiWhiteSpace(name.front()))
    name.remove_prefix(1);
  while (!name.empty() && IsAsciiWhiteSpace(name.back())) name.remove_suffix(1);
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string ComponentText(std::u16string_view charset) {
  return std::string(charset.begin(), charset.end());  // ASCII names
}

}  // namespace

std::span<const Encoding> Encodings() { return kEncodings; }

const Encoding* FindEncoding(std::string_view name) {
  const std::string wanted = Normalised(name);
  for (const Encoding& encoding : kEncodings) {
    if (Names(encoding, wanted)) return &encoding;
  }
  return nullptr;
}

bool IsAuto(std::string_view name) { return Normalised(name) == "auto"; }

bool IsUnmarkedUtf16(std::string_view name) {
  const std::string wanted = Normalised(name);
  return std::find(std::begin(kUnmarkedUtf16Names),
                   std::end(kUnmarkedUtf16Names),
                   wanted) != std::end(kUnmarkedUtf16Names);
}

bool IsMacUtf8(std::string_view name) {
  const std::string wanted = Normalised(name);
  return wanted == "utf-8-mac" || wanted == "utf8-mac";
}

const Refused* FindRefused(std::string_view name) {
  const std::string wanted = Normalised(name);
  for (const Refused& refused : kRefused) {
    if (refused.name == wanted) return &refused;
  }
  return nullptr;
}

std::string CharsetText(std::u16string_view charset) {
  for (const Encoding& encoding : kEncodings) {
    if (encoding.charset == charset) return std::string(encoding.printed);
  }
  return ComponentText(charset);
}

std::string CharsetText(std::u16string_view charset, std::string_view head) {
  const bool marked =
      (charset == textstream::kUtf16Le && head.starts_with("\xFF\xFE")) ||
      (charset == textstream::kUtf16Be && head.starts_with("\xFE\xFF"));
  return marked ? std::string(kUnmarkedUtf16Names[0]) : CharsetText(charset);
}

std::string NameList() {
  std::string list;
  for (const Encoding& encoding : kEncodings) {
    std::string line(encoding.title);
    line.resize(13, ' ');
    line += ComponentText(encoding.charset);
    for (std::size_t i = 1; i < encoding.names.size(); ++i) {
      line += ' ';
      line += encoding.names[i];
    }
    list += line + "\n";
  }
  list +=
      "\nRead as UTF-8, then composed (as --nfc), as macOS's file names "
      "hold it:\n utf-8-mac utf8-mac\n";
  list += "\nNot accepted, as their mappings are not held exactly:\n";
  for (const Refused& refused : kRefused) {
    list += ' ';
    list += refused.name;
  }
  return list + "\n";
}

std::string ShortNameList() {
  std::string list;
  for (const Encoding& encoding : kEncodings) {
    if (!list.empty()) list += ", ";
    list += ComponentText(encoding.charset);
  }
  return list;
}

}  // namespace textconv
