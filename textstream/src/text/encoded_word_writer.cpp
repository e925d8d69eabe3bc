/*
 * Turns text with characters outside ASCII into mail encoded words, the =?charset?B?...?= form,
 * folding lines at white space to keep them within 76 columns where it can. Write copies plain
 * tokens as they are and gathers the others into runs; it finds each word's length by trial with
 * Encoded, and PutWord then writes the word. They pass one column count along, so that folds
 * agree. One encoder serves all the words, and Encoded returns it to its first state after each
 * use. A false from Write or PutWord means the output is full.
 */
#include "text/encoded_word_writer.h"

#include <cstddef>

#include "textstream/charset_names.h"

namespace textstream::detail {
namespace {

constexpr std::size_t kMaxWord = 75;
// The one space that opens a folded line and a word of 75 make exactly 76.
constexpr std::size_t kMaxLine = 76;
constexpr std::size_t kMaxWordBytes = 48;  // base64 of them fits any word

std::u16string_view MailName(std::u16string_view charset) {
  if (charset == kIso2022Jp) return u"ISO-2022-JP";
  if (charset == kShiftJis) return u"Shift_JIS";
  if (charset == kEucJp) return u"EUC-JP";
  if (charset == kUtf16Le) return u"UTF-16LE";
  if (charset == kUtf16Be) return u"UTF-16BE";
  return u"UTF-8";
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char32_t c) { return c == '\r' || c == '\n'; }

// The length of the word for `bytes` bytes of text.
std::size_t WordLength(std::size_t label, std::size_t bytes) {
  // The parts are =? and the label, ?B?, four characters for each three bytes begun, and ?=. With
  // the label UTF-8, 45 bytes give 72, while 46 give 76, which is past kMaxWord.
  return 2 + label + 3 + (bytes + 2) / 3 * 4 + 2;
}

// Folds the line at the white space just written when `length` more would
// take it past kMaxLine: a header unfolds to the same text.
bool FoldBefore(std::size_t length, CodePoints& out, std::size_t& column) {
  // True also when there is nothing to fold; false means only that the output is full. Without
  // white space just before, there is no place to fold, and the line may run past the limit.
  if (column == 0 || column + length <= kMaxLine || out.empty() ||
      !IsSpace(out[out.size() - 1]))
    return true;
  // The space moves behind the line break, where it marks the new line as a continuation, hence
  // column 1.
  const char32_t space = out[out.size() - 1];
  out.resize_down(out.size() - 1);
  column = 1;
  return out.push_back('\n') && out.push_back(space);
}

}  // namespace

EncodedWordWriter::EncodedWordWriter(const Codec& target)
    : encoder_(target.make_encoder()), label_(MailName(target.name)) {}

bool EncodedWordWriter::Encoded(std::span<const char32_t> text,
                                unsigned char* bytes, std::size_t& size) {
  // Room for 75 code points of two units each; the callers pass at most 48.
  char16_t units[2 * kMaxWord];
  std::size_t count = 0;
  for (const char32_t c : text) {
    if (c > 0xFFFF) {
      // A code point above 0xFFFF becomes a surrogate pair: 0x1F600 gives 0xD83D, then 0xDE00.
      units[count++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units[count++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      units[count++] = static_cast<char16_t>(c);
    }
  }
  unsigned char* end = bytes;
  const bool encoded =
      !encoder_->Encode(std::u16string_view(units, count), end);
  end += encoder_->Finish(end);  // back to the first state, for the next
  size = static_cast<std::size_t>(end - bytes);
  return encoded;
}

bool EncodedWordWriter::PutWord(std::span<const char32_t> text, CodePoints& out,
                                std::size_t& column, bool after_word) {
  unsigned char bytes[kMaxWordBytes * Encoder::kMaxBytesPerUnit];
  std::size_t size = 0;
  // The result is not looked at because Write has already tried this same text and found that it
  // encodes and fits.
  Encoded(text, bytes, size);
  const std::size_t length = WordLength(label_.size(), size);
  if (!after_word && !FoldBefore(length, out, column)) return false;
  if (after_word) {
    // Words stand apart by white space, which readers drop, folded where
    // the line is full.
    if (column + 1 + length > kMaxLine) {
      if (!out.push_back('\n')) return false;
      column = 0;
    }
    if (!out.push_back(' ')) return false;
    ++column;
  }
  static constexpr char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  bool put = out.push_back('=') && out.push_back('?');
  for (const char16_t c : label_) put = put && out.push_back(c);
  put = put && out.push_back('?') && out.push_back('B') && out.push_back('?');
  for (std::size_t at = 0; at < size; at += 3) {
    // Bytes past the end count as zero here, and their places are written as =: a last group of
    // the single byte 41 hex gives QQ==.
    const std::uint32_t group =
        std::uint32_t{bytes[at]} << 16 |
        (at + 1 < size ? std::uint32_t{bytes[at + 1]} << 8 : 0) |
        (at + 2 < size ? std::uint32_t{bytes[at + 2]} : 0);
    put = put && out.push_back(kBase64[group >> 18 & 63]) &&
          out.push_back(kBase64[group >> 12 & 63]) &&
          out.push_back(at + 1 < size ? kBase64[group >> 6 & 63] : '=') &&
          out.push_back(at + 2 < size ? kBase64[group & 63] : '=');
  }
  put = put && out.push_back('?') && out.push_back('=');
  // WordLength has counted each character of the word, so the loops above keep no tally.
  column += length;
  return put;
}

bool EncodedWordWriter::Write(std::span<const char32_t> line, CodePoints& out) {
  // A text of ASCII alone is copied unchanged, without folding, however long it is.
  bool ascii = true;
  for (const char32_t c : line) ascii &= c < 0x80;
  if (ascii) {
    for (const char32_t c : line) {
      if (!out.push_back(c)) return false;
    }
    return true;
  }
  std::size_t column = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    // A token: up to white space or the line end.
    std::size_t end = at;
    bool plain = true;
    while (end < line.size() && !IsSpace(line[end]) && !IsLineEnd(line[end]))
      plain &= line[end++] < 0x80;
    if (plain) {
      if (!FoldBefore(end - at, out, column)) return false;
      for (; at < end; ++at, ++column) {
        if (!out.push_back(line[at])) return false;
      }
      if (at < line.size()) {
        if (!out.push_back(line[at])) return false;
        column = IsLineEnd(line[at]) ? 0 : column + 1;
        ++at;
      }
      continue;
    }
    // Tokens that need encoding, and the white space between them, go in
    // words as long as the charset lets them.
    std::size_t run_end = end;
    // Readers drop the white space between two encoded words, so a space between two such tokens
    // has to travel inside the words. The run stops before white space that a plain token or the
    // line end follows, and that space is written as itself.
    for (std::size_t next = end; next < line.size() && IsSpace(line[next]);) {
      std::size_t after = next;
      while (after < line.size() && IsSpace(line[after])) ++after;
      std::size_t token = after;
      bool needs = false;
      while (token < line.size() && !IsSpace(line[token]) &&
             !IsLineEnd(line[token]))
        needs |= line[token++] >= 0x80;
      if (!needs || token == after) break;
      run_end = next = token;
    }
    bool after_word = false;
    while (at < run_end) {
      std::size_t word_end = at;
      unsigned char bytes[kMaxWordBytes * Encoder::kMaxBytesPerUnit];
      std::size_t size = 0;
      // Grows the word by one character at a time and encodes it afresh from `at`, so the size
      // includes what the encoder adds to finish, and no character is split between two words.
      while (word_end < run_end && word_end - at < kMaxWordBytes &&
             Encoded(line.subspan(at, word_end + 1 - at), bytes, size) &&
             WordLength(label_.size(), size) <= kMaxWord)
        ++word_end;
      if (word_end == at) {
        // A character the target lacks, left for the conversion's rules.
        if (!out.push_back(line[at++])) return false;
        ++column;
        after_word = false;
        continue;
      }
      if (!PutWord(line.subspan(at, word_end - at), out, column, after_word))
        return false;
      after_word = true;
      at = word_end;
    }
  }
  return true;
}

}  // namespace textstream::detail
