#include "text/encoded_words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/codec.h"
#include "text/text_stage.h"

namespace textstream::detail {
namespace {

bool IsSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What a word may hold between its question marks.
bool IsWordCharacter(char32_t c) { return c > ' ' && c < 0x7F && c != '?'; }

enum class Parse { kWhole, kOpen, kNot };

// Reads a word at in[0] ("=?"): kWhole with its length and parts, kOpen
// when `in` ends within what may still be one.
struct Word {
  Parse parse = Parse::kNot;
  std::size_t length = 0;
  std::span<const char32_t> charset;
  char32_t encoding = 0;
  std::span<const char32_t> text;
};

Word ReadWord(std::span<const char32_t> in) {
  Word word;
  const std::size_t size = in.size();
  std::size_t at = 0;
  auto open = [&] {
    word.parse = size < kMaxEncodedWord ? Parse::kOpen : Parse::kNot;
    return word;
  };
  if (at == size) return open();
  if (in[at++] != '=') return word;
  if (at == size) return open();
  if (in[at++] != '?') return word;
  const std::size_t charset = at;
  while (at < size && IsWordCharacter(in[at])) ++at;
  if (at == size) return open();
  if (in[at] != '?' || at == charset) return word;
  word.charset = in.subspan(charset, at - charset);
  if (++at == size) return open();
  word.encoding = in[at] | 0x20;
  if (word.encoding != 'b' && word.encoding != 'q') return word;
  if (++at == size) return open();
  if (in[at++] != '?') return word;
  const std::size_t text = at;
  while (at < size && IsWordCharacter(in[at])) ++at;
  if (at == size) return open();
  if (in[at] != '?') return word;
  word.text = in.subspan(text, at - text);
  if (++at == size) return open();
  if (in[at++] != '=' || at > kMaxEncodedWord) return word;
  word.parse = Parse::kWhole;
  word.length = at;
  return word;
}

// How the words of `in` go on at its end.
WordsGoOn WordsAtEnd(std::span<const char32_t> in) {
  std::size_t at = 0;
  while (at < in.size() && in[at] != '=') ++at;
  bool after_word = false;
  while (at < in.size()) {
    if (after_word && IsSpace(in[at])) {
      ++at;
      continue;
    }
    const Word word = ReadWord(in.subspan(at));
    if (word.parse == Parse::kOpen)
      return at == 0 || !after_word
                 ? WordsGoOn::kInWord
                 : (in.size() - at > 1 ? WordsGoOn::kInWord
                                       : WordsGoOn::kAfterWord);
    if (word.parse == Parse::kNot) return WordsGoOn::kNo;
    at += word.length;
    // The last character closed a word: it is the word's.
    if (at == in.size()) return WordsGoOn::kInWord;
    after_word = true;
  }
  return after_word ? WordsGoOn::kAfterWord : WordsGoOn::kNo;
}

int Base64Value(char32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The word's bytes, at most kMaxEncodedWord of them; false when its text
// is not of its encoding.
bool WordBytes(const Word& word, unsigned char* bytes, std::size_t& size) {
  size = 0;
  if (word.encoding == 'q') {
    for (std::size_t k = 0; k < word.text.size(); ++k) {
      const char32_t c = word.text[k];
      if (c == '_') {
        bytes[size++] = ' ';
      } else if (c == '=') {
        if (k + 2 >= word.text.size()) return false;
        const int high = HexValue(word.text[k + 1]);
        const int low = HexValue(word.text[k + 2]);
        if (high < 0 || low < 0) return false;
        bytes[size++] = static_cast<unsigned char>(high * 16 + low);
        k += 2;
      } else {
        bytes[size++] = static_cast<unsigned char>(c);
      }
    }
    return true;
  }
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (const char32_t c : word.text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding > 0) return false;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes[size++] = static_cast<unsigned char>(bits >> count);
    }
  }
  return (word.text.size() % 4 == 0 || padding == 0) && padding <= 2;
}

// The component's charset a word names, by the names mail uses for them.
const Codec* WordCharset(std::span<const char32_t> name) {
  std::u16string lower;
  for (const char32_t c : name) {
    if (c == '*') break;  // RFC 2231's language follows
    lower.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  struct Alias {
    std::u16string_view name;
    std::u16string_view charset;
  };
  static constexpr Alias kAliases[] = {
      {u"iso-2022-jp", u"iso-2022-jp"},
      {u"shift_jis", u"shift_jis"},
      {u"shift-jis", u"shift_jis"},
      {u"sjis", u"shift_jis"},
      {u"windows-31j", u"shift_jis"},
      {u"cp932", u"shift_jis"},
      {u"euc-jp", u"euc-jp"},
      {u"utf-8", u"utf-8"},
      {u"utf8", u"utf-8"},
      {u"us-ascii", u"utf-8"},
  };
  for (const Alias& alias : kAliases) {
    if (alias.name == lower) return FindCodec(alias.charset);
  }
  return nullptr;
}

// The word's text, at most kMaxEncodedWord code points at `out`; false
// when it is malformed or in a charset the component does not read.
bool WordText(const Word& word, char32_t* out, std::size_t& count) {
  const Codec* codec = WordCharset(word.charset);
  if (codec == nullptr) return false;
  unsigned char bytes[kMaxEncodedWord];
  std::size_t size = 0;
  if (!WordBytes(word, bytes, size)) return false;
  char16_t text[kMaxEncodedWord + 8];
  DecodeState state;
  const DecodeResult decoded = codec->decode(bytes, size, text, state);
  if (decoded.error_offset) return false;
  count = 0;
  for (std::size_t k = 0; k < decoded.units; ++k) {
    char32_t c = text[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < decoded.units)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00);
    out[count++] = c;
  }
  return true;
}

// Whether the white space from `from` to the end of `text` is a header's
// own: each line end in it followed by a space or a tab.
bool Folds(const CodePoints& text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    const char32_t c = text[at];
    if (c != '\r' && c != '\n') continue;
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (at + 1 == text.size() || (text[at + 1] != ' ' && text[at + 1] != '\t'))
      return false;
  }
  return true;
}

}  // namespace

WordsGoOn ContinuesEncodedWords(std::span<const char32_t> before, char32_t c) {
  if (before.empty() || c > 0x7F) return WordsGoOn::kNo;
  char32_t extended[kMaxSegmentUnits + 1];
  std::size_t size = 0;
  for (const char32_t unit :
       before.first(std::min(before.size(), kMaxSegmentUnits)))
    extended[size++] = unit;
  extended[size++] = c;
  return WordsAtEnd({extended, size});
}

bool ReadEncodedWords(std::span<const char32_t> in, CodePoints& out,
                      std::size_t& malformed) {
  std::size_t space = 0;  // white space written since the last word
  bool after_word = false;
  for (std::size_t at = 0; at < in.size();) {
    if (in[at] == '=' && at + 1 < in.size() && in[at + 1] == '?') {
      const Word word = ReadWord(in.subspan(at));
      char32_t text[kMaxEncodedWord];
      std::size_t count = 0;
      if (word.parse == Parse::kWhole && WordText(word, text, count)) {
        // The white space between two words goes, when it is a header's:
        // a line end in it only where the header is folded, a space or tab
        // after it.
        if (after_word && Folds(out, out.size() - space))
          out.resize_down(out.size() - space);
        for (std::size_t k = 0; k < count; ++k) {
          if (!out.push_back(text[k])) return false;
        }
        at += word.length;
        after_word = true;
        space = 0;
        continue;
      }
      if (word.parse == Parse::kWhole) ++malformed;
    }
    if (after_word && IsSpace(in[at])) {
      ++space;
    } else {
      after_word = false;
    }
    if (!out.push_back(in[at++])) return false;
  }
  return true;
}

}  // namespace textstream::detail
