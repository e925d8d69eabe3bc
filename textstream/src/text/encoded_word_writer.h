// Writing MIME encoded words (RFC 2047) for mail headers (nkf -M): the
// non-ASCII text of each line as B-encoded words of the target charset,
// each word at most 75 characters and back in ASCII at its end, lines
// folded to at most 76 where words allow.
#pragma once

#include <memory>
#include <string_view>

#include "codecs/codec.h"
#include "text/code_points.h"

namespace textstream::detail {

class EncodedWordWriter {
 public:
  // Made on the caller's thread, with an encoder of its own.
  explicit EncodedWordWriter(const Codec& target);

  // Appends `line` (one line and its line end, if any) to `out`, its words
  // of non-ASCII text encoded; a character the target lacks is left
  // unencoded, for the conversion's rules to meet. False when `out` is
  // full.
  bool Write(std::span<const char32_t> line, CodePoints& out);

 private:
  // The bytes of `text` encoded from the encoder's first state and back to
  // it, at `bytes`; false when a character has no code.
  bool Encoded(std::span<const char32_t> text, unsigned char* bytes,
               std::size_t& size);
  bool PutWord(std::span<const char32_t> text, CodePoints& out,
               std::size_t& column, bool after_word);

  std::unique_ptr<Encoder> encoder_;
  std::u16string_view label_;  // the charset as mail names it
};

}  // namespace textstream::detail
