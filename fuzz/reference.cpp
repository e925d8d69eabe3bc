/*
 * Decodes bytes in six charsets strictly and tells which code points each charset can hold, as
 * expected results for a comparison. Decode picks one decoder per charset; it walks the bytes
 * once, stops at the first malformed sequence and returns the text so far with the offset where
 * that sequence began. The legacy decoders, IsEncodable and AfterRoundTrip share one set of
 * tables, built from the index files on first use and constant afterwards. IsEncodable and
 * AfterRoundTrip must agree: a character that saving maps to another one still counts as
 * encodable.
 */
#include "reference.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace reference {
namespace {

using Index = std::map<std::uint32_t, char32_t>;  // pointer -> code point

Index ReadIndex(const std::string& file) {
  const std::string path = std::string(TEXTSTREAM_DATA_DIR) + "/" + file;
  std::ifstream in(path);
  // With an empty table every lookup would miss and good input would look malformed, so a missing
  // file ends the run here.
  if (!in) {
    std::cerr << "reference: cannot open " << path << "\n";
    std::abort();
  }
  Index index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::uint32_t pointer = 0;
    std::string code_point;
    // The pointer is decimal and the code point hexadecimal, with or without 0x; later fields on
    // the line are ignored. A line without both fields is skipped.
    if (fields >> pointer >> code_point) {
      index[pointer] =
          static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
    }
  }
  return index;
}

// The three maps are filled by their initialisers before the constructor body runs, which is what
// lets the body derive the sets from them.
struct Indexes {
  Index jis0208 = ReadIndex("index-jis0208.txt");
  Index jis0212 = ReadIndex("index-jis0212.txt");
  Index katakana = ReadIndex("index-iso-2022-jp-katakana.txt");
  std::set<char32_t> shift_jis;  // code points with an index Shift_JIS pointer
  std::set<char32_t> euc_jp;     // with a pointer that fits EUC-JP's rows
  std::set<char32_t> iso_2022_jp;
  std::u32string all;

  Indexes() {
    for (auto [pointer, code_point] : jis0208) {
      // Pointers 8272 to 8835 belong to lead bytes 0xED and 0xEE (8272 / 188 = 44, and 44 + 0xC1 =
      // 0xED). They can be decoded but do not make a code point encodable; one that has another
      // pointer as well still gets in through that one.
      if (pointer < 8272 || pointer > 8835) shift_jis.insert(code_point);
      // Two bytes of 94 values each address pointers 0 to 8835, so higher ones cannot be written
      // in EUC-JP or ISO-2022-JP.
      if (pointer < 94 * 94) {
        euc_jp.insert(code_point);
        iso_2022_jp.insert(code_point);
      }
    }
    for (auto [pointer, code_point] : jis0212) euc_jp.insert(code_point);
    // The set drops code points found in several tables and sorts the rest. The ISO-2022-JP set
    // needs no merging, being a part of the EUC-JP one.
    std::set<char32_t> unique(euc_jp.begin(), euc_jp.end());
    unique.insert(shift_jis.begin(), shift_jis.end());
    all.assign(unique.begin(), unique.end());
  }
};

const Indexes& Tables() {
  // Built once, at the first call, so the index files must be readable by then. References into
  // the tables stay valid until the program ends.
  static const Indexes indexes;
  return indexes;
}

std::optional<char32_t> Lookup(const Index& index, std::uint32_t pointer) {
  const auto found = index.find(pointer);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

void Append(char32_t c, std::u16string& out) {
  // Above the BMP a code point becomes a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
  // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

using Bytes = std::basic_string_view<unsigned char>;

// Keeps the text decoded before the error, so callers can compare that as well as the offset.
Decoded Failed(Decoded decoded, std::size_t at) {
  decoded.error_offset = at;
  return decoded;
}

Decoded DecodeUtf8(Bytes in) {
  Decoded out;
  out.text.reserve(in.size());
  const bool mark =
      in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
  std::size_t i = mark ? 3 : 0;
  std::size_t needed = 0, seen = 0, start = 0;
  // Range allowed for the next trail byte. A lead byte may narrow it for the byte right after it;
  // the full range returns once that byte is accepted.
  unsigned lower = 0x80, upper = 0xBF;
  char32_t c = 0;
  for (; i < in.size(); ++i) {
    const unsigned b = in[i];
    if (needed == 0) {
      start = i;
      if (b <= 0x7F) {
        Append(b, out.text);
        continue;
      }
      // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
      if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        c = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would encode a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        c = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // The same for four bytes: 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 allows at
        // most 0x8F to stay within U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        c = b & 0x7;
      } else {
        return Failed(out, i);
      }
      continue;
    }
    if (b < lower || b > upper) return Failed(out, start);
    lower = 0x80;
    upper = 0xBF;
    // Each trail byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
    c = c << 6 | (b & 0x3F);
    if (++seen == needed) {
      Append(c, out.text);
      needed = seen = 0;
    }
  }
  // The input ended inside a sequence; the error points at its lead byte.
  if (needed != 0) return Failed(out, start);
  return out;
}

Decoded DecodeUtf16(Bytes in, bool big_endian) {
  // Reads two bytes without a bounds check, so each caller first makes sure that at + 1 is inside
  // the input.
  auto unit = [&](std::size_t at) -> char16_t {
    return big_endian ? static_cast<char16_t>(in[at] << 8 | in[at + 1])
                      : static_cast<char16_t>(in[at] | in[at + 1] << 8);
  };
  Decoded out;
  out.text.reserve(in.size());
  // A byte-order mark in the decoder's own byte order is skipped and does not appear in the text.
  std::size_t i = in.size() >= 2 && unit(0) == 0xFEFF ? 2 : 0;
  while (i < in.size()) {
    if (in.size() - i < 2) return Failed(out, i);
    const char16_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return Failed(out, i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate needs a whole low one behind it. If that is cut off or is another unit,
      // the error points at the high surrogate.
      if (in.size() - i < 4) return Failed(out, i);
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return Failed(out, i);
      out.text += u;
      out.text += low;
      i += 4;
    } else {
      out.text += u;
      i += 2;
    }
  }
  return out;
}

Decoded DecodeShiftJis(Bytes in) {
  const Indexes& tables = Tables();
  Decoded out;
  out.text.reserve(in.size());
  unsigned lead = 0;
  std::size_t lead_at = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned b = in[i];
    if (lead != 0) {
      // 0x7F is not a trail byte, so trails above it move down by one to keep 188 consecutive
      // values per lead. The lead offset closes the gap between 0x9F and 0xE0 in the same way: 82
      // A0 gives 1 * 188 + 95 = 283.
      const unsigned offset = b < 0x7F ? 0x40 : 0x41;
      const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
      lead = 0;
      std::optional<char32_t> c;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
        const std::uint32_t pointer =
            (in[lead_at] - lead_offset) * 188 + b - offset;
        // The user-defined area is computed, not looked up: F0 40 gives 47 * 188 = 8836 and so
        // U+E000, and 10715 gives U+E757.
        if (pointer >= 8836 && pointer <= 10715) {
          c = 0xE000 - 8836 + pointer;
        } else {
          c = Lookup(tables.jis0208, pointer);
        }
      }
      if (!c) return Failed(out, lead_at);
      Append(*c, out.text);
    } else if (b <= 0x80) {
      Append(b, out.text);
    } else if (b >= 0xA1 && b <= 0xDF) {
      Append(0xFF61 - 0xA1 + b, out.text);
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      lead = b;
      lead_at = i;
    } else {
      return Failed(out, i);
    }
  }
  if (lead != 0) return Failed(out, lead_at);
  return out;
}

Decoded DecodeEucJp(Bytes in) {
  const Indexes& tables = Tables();
  Decoded out;
  out.text.reserve(in.size());
  unsigned lead = 0;
  bool jis0212 = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned b = in[i];
    if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
      lead = 0;
      Append(0xFF61 - 0xA1 + b, out.text);
    } else if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
      jis0212 = true;
      lead = b;
    } else if (lead != 0) {
      const unsigned row = lead;
      lead = 0;
      std::optional<char32_t> c;
      // A 0x8E followed by an unsuitable byte also ends up here; it is no valid row, so c stays
      // empty and the sequence fails.
      if (row >= 0xA1 && row <= 0xFE && b >= 0xA1 && b <= 0xFE) {
        c = Lookup(jis0212 ? tables.jis0212 : tables.jis0208,
                   (row - 0xA1) * 94 + b - 0xA1);
      }
      jis0212 = false;
      if (!c) return Failed(out, start);
      Append(*c, out.text);
    } else if (b <= 0x7F) {
      Append(b, out.text);
    } else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      lead = b;
      start = i;
    } else {
      return Failed(out, i);
    }
  }
  if (lead != 0) return Failed(out, start);
  return out;
}

Decoded DecodeIso2022Jp(Bytes in) {
  enum State {
    kAscii,
    kRoman,
    kKatakana,
    kLead,
    kTrail,
    kEscapeStart,
    kEscape
  };
  const Indexes& tables = Tables();
  Decoded out;
  out.text.reserve(in.size());
  State state = kAscii, output_state = kAscii;
  // Set after an escape and cleared by the next character or lead byte. A second escape while it
  // is set is an error, so ESC $ B ESC ( B fails at the second ESC.
  bool output_flag = false;
  unsigned lead = 0;
  std::size_t lead_at = 0, escape_at = 0;
  // Runs one step past the last byte, because the end of input is an event for the state machine:
  // it is fine between characters and an error inside a pair or an escape. Every state returns on
  // it, which ends the loop.
  for (std::size_t i = 0;; ++i) {
    const bool end = i == in.size();
    const unsigned b = end ? 0 : in[i];
    switch (state) {
      case kAscii:
      case kRoman:
      case kKatakana:
      case kLead:
        if (end) return out;
        if (b == 0x1B) {
          state = kEscapeStart;
          escape_at = i;
          // Goes to the next byte without clearing output_flag, which kEscape still has to test.
          continue;
        }
        if (state == kKatakana) {
          if (b < 0x21 || b > 0x5F) return Failed(out, i);
          Append(0xFF61 - 0x21 + b, out.text);
        } else if (state == kLead) {
          if (b < 0x21 || b > 0x7E) return Failed(out, i);
          lead = b;
          lead_at = i;
          state = kTrail;
        } else {
          if (b > 0x7F || b == 0x0E || b == 0x0F) return Failed(out, i);
          char32_t c = b;
          // Roman differs from ASCII in two places: 0x5C is the yen sign and 0x7E the overline.
          if (state == kRoman && b == 0x5C) c = 0xA5;
          if (state == kRoman && b == 0x7E) c = 0x203E;
          Append(c, out.text);
        }
        output_flag = false;
        break;
      case kTrail: {
        if (end || b < 0x21 || b > 0x7E) return Failed(out, lead_at);
        state = kLead;
        const auto c = Lookup(tables.jis0208, (lead - 0x21) * 94 + b - 0x21);
        if (!c) return Failed(out, lead_at);
        Append(*c, out.text);
        break;
      }
      case kEscapeStart:
        if (end || (b != 0x24 && b != 0x28)) return Failed(out, escape_at);
        lead = b;
        state = kEscape;
        break;
      case kEscape: {
        std::optional<State> next;
        if (!end && lead == 0x28 && b == 0x42) next = kAscii;
        if (!end && lead == 0x28 && b == 0x4A) next = kRoman;
        if (!end && lead == 0x28 && b == 0x49) next = kKatakana;
        if (!end && lead == 0x24 && (b == 0x40 || b == 0x42)) next = kLead;
        if (!next || output_flag) return Failed(out, escape_at);
        state = output_state = *next;
        output_flag = true;
        break;
      }
    }
  }
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The seven characters written in their Windows form.
std::optional<char32_t> WindowsForm(char32_t c) {
  switch (c) {
    case 0x301C:
      return 0xFF5E;
    case 0x2016:
      return 0x2225;
    case 0x2212:
      return 0xFF0D;
    case 0x00A2:
      return 0xFFE0;
    case 0x00A3:
      return 0xFFE1;
    case 0x00AC:
      return 0xFFE2;
    case 0x2014:
      return 0x2015;
    default:
      return std::nullopt;
  }
}

bool IsHalfwidthKatakana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

}  // namespace

// Mind the two UTF-16 names: unicodeFFFE is the big-endian one and unicode the little-endian one.
std::u16string_view Name(Charset charset) {
  switch (charset) {
    case Charset::kEucJp:
      return u"euc-jp";
    case Charset::kIso2022Jp:
      return u"iso-2022-jp";
    case Charset::kShiftJis:
      return u"shift_jis";
    case Charset::kUtf16Be:
      return u"unicodeFFFE";
    case Charset::kUtf16Le:
      return u"unicode";
    case Charset::kUtf8:
      return u"utf-8";
  }
  return u"";
}

Decoded Decode(Charset charset, std::string_view bytes) {
  // The decoders compare bytes with values above 0x7F, which would go wrong with a signed char.
  const Bytes in(reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  switch (charset) {
    case Charset::kEucJp:
      return DecodeEucJp(in);
    case Charset::kIso2022Jp:
      return DecodeIso2022Jp(in);
    case Charset::kShiftJis:
      return DecodeShiftJis(in);
    case Charset::kUtf16Be:
      return DecodeUtf16(in, true);
    case Charset::kUtf16Le:
      return DecodeUtf16(in, false);
    case Charset::kUtf8:
      return DecodeUtf8(in);
  }
  return {};
}

bool IsEncodable(Charset charset, char32_t c) {
  const Indexes& tables = Tables();
  if (charset == Charset::kUtf8 || charset == Charset::kUtf16Be ||
      charset == Charset::kUtf16Le) {
    return !IsSurrogate(c) && c <= 0x10FFFF;
  }
  // Accepted in all three legacy charsets although the tables may lack them, because saving writes
  // them in another form or, in ISO-2022-JP, through the Roman set.
  if (WindowsForm(c) || c == 0xA5 || c == 0x203E || IsHalfwidthKatakana(c))
    return true;
  switch (charset) {
    case Charset::kShiftJis:
      return c <= 0x80 || (c >= 0xE000 && c <= 0xE757) ||
             tables.shift_jis.count(c) > 0;
    case Charset::kEucJp:
      return c < 0x80 || tables.euc_jp.count(c) > 0;
    case Charset::kIso2022Jp:
      // The decoder refuses 0x0E and 0x0F and takes 0x1B as the start of an escape, so none of
      // them could be read back.
      if (c < 0x80) return c != 0x0E && c != 0x0F && c != 0x1B;
      return tables.iso_2022_jp.count(c) > 0;
    default:
      return false;
  }
}

std::u16string AfterRoundTrip(Charset charset, std::u16string_view text) {
  if (charset == Charset::kUtf8 || charset == Charset::kUtf16Be ||
      charset == Charset::kUtf16Le) {
    return std::u16string(text);
  }
  const Indexes& tables = Tables();
  std::u16string out;
  // Working by unit is enough: the mapped characters are all in the BMP, and surrogates pass
  // through unchanged.
  for (char16_t unit : text) {
    char32_t c = unit;
    if (const auto windows = WindowsForm(c)) c = *windows;
    if (charset != Charset::kIso2022Jp && c == 0xA5) c = 0x5C;
    if (charset != Charset::kIso2022Jp && c == 0x203E) c = 0x7E;
    if (charset == Charset::kIso2022Jp && IsHalfwidthKatakana(c)) {
      // ISO-2022-JP text comes back with the katakana from the table: U+FF71 looks up pointer 16.
      // The range test keeps pointers within 0 to 62; at throws if the file lacks one.
      c = tables.katakana.at(c - 0xFF61);
    }
    Append(c, out);
  }
  return out;
}

const std::u32string& IndexCodePoints() { return Tables().all; }

}  // namespace reference
