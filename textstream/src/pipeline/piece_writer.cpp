#include "pipeline/piece_writer.h"

namespace textstream::detail {

bool PieceWriter::Chunk(std::u16string_view text) {
  if (rules_.line_ends == LineEnds::kKeep) return Text(text);
  const std::u16string_view line_end =
      rules_.line_ends == LineEnds::kLf ? u"\n" : u"\r\n";
  // A CR, an LF and a CR LF are each one line end; a lone CR counts too.
  while (!text.empty()) {
    const std::size_t stop = text.find_first_of(u"\r\n");
    if (stop != 0) {
      if (!Text(text.substr(0, stop))) return false;
      after_cr_ = false;
      if (stop == std::u16string_view::npos) return true;
    }
    const bool cr = text[stop] == u'\r';
    if (cr || !after_cr_) Put(line_end);
    after_cr_ = cr;
    end_.Advance(text.substr(stop, 1));
    text.remove_prefix(stop + 1);
  }
  return true;
}

bool PieceWriter::Text(std::u16string_view text) {
  for (;;) {
    if (AppendEncoded(encoder_, text, 0, out_)) {
      end_.Advance(text);
      return true;
    }
    const Unencodable failed = *out_.failure;
    end_.Advance(text.substr(0, failed.index));
    if (rules_.unmappable == Unmappable::kFail) return false;
    out_.failure.reset();
    Lose(/*malformed=*/false, failed.code_point, 0);
    Replace(failed.code_point);
    const std::size_t width = failed.code_point > 0xFFFF ? 2 : 1;
    end_.Advance(text.substr(failed.index, width));
    text.remove_prefix(failed.index + width);
  }
}

bool PieceWriter::Changed(std::u16string_view input,
                          std::u16string_view output) {
  const TextPosition start = end_;
  changed_at_ = &start;
  const bool written = Chunk(output);
  changed_at_ = nullptr;
  end_ = start;
  if (written) end_.Advance(input);
  return written;
}

void PieceWriter::Malformed(std::size_t byte_offset) {
  Lose(/*malformed=*/true, 0, byte_offset);
  if (rules_.malformed == Malformed::kReplace)
    Put(rules_.malformed_replacement);
  after_cr_ = false;
  // Where the decoder gives U+FFFD, the text has a character.
  end_.Advance(u"\uFFFD");
}

void PieceWriter::Lose(bool malformed, char32_t code_point,
                       std::size_t byte_offset) {
  ++(malformed ? losses_.malformed : losses_.unmappable);
  if (!losses_.first)
    losses_.first = PieceLosses::First{
        malformed, code_point, changed_at_ != nullptr ? *changed_at_ : end_,
        byte_offset};
}

// The Encoding Standard's encoders in html mode write "&#" the code point in
// decimal and ";".
void PieceWriter::Replace(char32_t code_point) {
  if (rules_.unmappable == Unmappable::kReplace) {
    Put(rules_.replacement);
    return;
  }
  if (rules_.unmappable != Unmappable::kHtml) return;
  char16_t reference[16];
  std::size_t size = 0;
  char16_t digits[10];
  std::size_t count = 0;
  for (char32_t rest = code_point; count == 0 || rest != 0; rest /= 10)
    digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
  reference[size++] = u'&';
  reference[size++] = u'#';
  while (count > 0) reference[size++] = digits[--count];
  reference[size++] = u';';
  Put(std::u16string_view(reference, size));
}

}  // namespace textstream::detail
