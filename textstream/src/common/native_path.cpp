#include "textstream/native_path.h"

#include <cstdint>

#include "common/unicode.h"

namespace textstream {
namespace {

constexpr char16_t kEscapedByteBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at`, or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t ValidSequenceLength(std::string_view text, std::size_t at,
                                char32_t& code_point) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(at + k);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    value = value << 6 | (next & 0x3F);
  }
  code_point = value;
  return length;
}

// Walks `native` a valid UTF-8 character at a time, and a byte at a time
// where there is none: `take_character(c, bytes)` is given each character
// and returns false to have its first byte taken as a byte instead;
// `take_byte(b)` is given each byte.
template <typename TakeCharacter, typename TakeByte>
void ForEachCharacterOrByte(std::string_view native,
                            TakeCharacter take_character, TakeByte take_byte) {
  for (std::size_t i = 0; i < native.size();) {
    char32_t c = 0;
    const std::size_t length = ValidSequenceLength(native, i, c);
    if (length != 0 && take_character(c, native.substr(i, length))) {
      i += length;
    } else {
      take_byte(static_cast<unsigned char>(native[i]));
      ++i;
    }
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    char16_t pair[2];
    char16_t* end = pair;
    detail::PutSurrogatePair(c, end);
    out.append(pair, 2);
  }
}

void AppendHexByte(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

std::u16string PathFromNative(std::string_view native) {
  std::u16string path;
  path.reserve(native.size());
  ForEachCharacterOrByte(
      native,
      [&](char32_t c, std::string_view /*bytes*/) {
        AppendUtf16(path, c);
        return true;
      },
      [&](unsigned char b) {
        path += static_cast<char16_t>(kEscapedByteBase + b);
      });
  return path;
}

std::optional<std::string> NativeFromPath(std::u16string_view path) {
  std::string native;
  native.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    if (unit == 0) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < path.size() &&
        path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      const char32_t c =
          0x10000 + ((char32_t{unit} - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      detail::AppendUtf8(c, native);
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      native += static_cast<char>(unit - kEscapedByteBase);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      detail::AppendUtf8(unit, native);
    }
  }
  return native;
}

std::string ReadableNative(std::string_view native) {
  std::string readable;
  readable.reserve(native.size());
  ForEachCharacterOrByte(
      native,
      [&](char32_t c, std::string_view bytes) {
        if (c < 0x20 || c == 0x7F) return false;  // controls shown as bytes
        readable.append(bytes);
        return true;
      },
      [&](unsigned char b) { AppendHexByte(readable, b); });
  return readable;
}

}  // namespace textstream
