/*
 * Turns a piece's text into encoded bytes while counting its place in the input. Chunk rewrites
 * line ends and passes the text between them to Text, which encodes up to a character the target
 * lacks, then either stops or records the loss, applies the rule for it and goes on after it.
 * Changed wraps Chunk for output whose places must be mapped back to different input.
 */
#include "pipeline/piece_writer.h"

#include <algorithm>

#include "text/transliteration.h"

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
    // An LF right after a CR writes nothing, even when the CR ended the previous chunk, as
    // `after_cr_` outlives the call. For "a\r\nb" the CR writes the line end and the LF only
    // advances `end_`.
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
    // Advanced first, because outside a stretch PlaceOf simply returns `end_`.
    end_.Advance(text.substr(0, failed.index));
    const TextPosition place = PlaceOf(text.data() + failed.index);
    if (rules_.unmappable == Unmappable::kFail) {
      end_ = place;
      return false;
    }
    out_.failure.reset();
    Lose(/*malformed=*/false, failed.code_point, 0, place);
    Replace(failed.named_as_replacement ? 0xFFFD : failed.code_point);
    // A code point above 0xFFFF took two units of the text, a surrogate pair.
    const std::size_t width = failed.code_point > 0xFFFF ? 2 : 1;
    end_.Advance(text.substr(failed.index, width));
    text.remove_prefix(failed.index + width);
  }
}

bool PieceWriter::Changed(std::u16string_view input, std::u16string_view output,
                          std::span<const StageMark> marks) {
  // While Chunk runs, `end_` counts output, so the starting place is saved here and the input
  // counted from it afterwards.
  stretch_ = Stretch{input, output, marks, end_};
  const bool written = Chunk(output);
  const TextPosition start = stretch_->start;
  stretch_.reset();
  if (!written) return false;  // `end_` is where the failure stands
  end_ = start;
  end_.Advance(input);
  return true;
}

TextPosition PieceWriter::PlaceOf(const char16_t* at) const {
  if (!stretch_) return end_;
  const auto offset = static_cast<std::uint32_t>(at - stretch_->output.data());
  const auto after =
      std::upper_bound(stretch_->marks.begin(), stretch_->marks.end(), offset,
                       [](std::uint32_t value, const StageMark& mark) {
                         return value < mark.output;
                       });
  // The last mark at or before `offset`; the first mark must not stand after it, or there is none
  // to step back to. With marks at outputs 0 and 5, offset 7 takes the second: if its input is 9,
  // an unchanged mark gives 11, a changed one 9.
  const StageMark& mark = *(after - 1);
  const std::size_t input =
      mark.input + (mark.changed ? 0 : offset - mark.output);
  TextPosition place = stretch_->start;
  place.Advance(stretch_->input.substr(0, input));
  return place;
}

void PieceWriter::Malformed(std::size_t byte_offset) {
  Lose(/*malformed=*/true, 0, byte_offset, end_);
  // Nothing joins across a malformed sequence, also one left out: a kana
  // the encoder holds for a sound mark is written before it.
  AppendReleased(encoder_, out_);
  if (rules_.malformed == Malformed::kReplace) Put(rules_.replacement);
  after_cr_ = false;
  // Where the decoder gives U+FFFD, the text has a character.
  end_.Advance(u"\uFFFD");
}

void PieceWriter::Lose(bool malformed, char32_t code_point,
                       std::size_t byte_offset, const TextPosition& place) {
  ++(malformed ? losses_.malformed : losses_.unmappable);
  if (!losses_.first)
    losses_.first =
        PieceLosses::First{malformed, code_point, place, byte_offset};
}

// The Encoding Standard's encoders in html mode write "&#" the code point in
// decimal and ";".
void PieceWriter::Replace(char32_t code_point) {
  if (rules_.unmappable == Unmappable::kTranslit) {
    char16_t look_alike[kMaxLookAlike];
    const std::size_t size = LookAlike(code_point, look_alike);
    if (size == 0) ++losses_.unmappable_replaced;
    Put(size != 0 ? std::u16string_view(look_alike, size)
                  : std::u16string_view(rules_.replacement));
    return;
  }
  if (rules_.unmappable == Unmappable::kReplace) {
    Put(rules_.replacement);
    return;
  }
  if (rules_.unmappable != Unmappable::kHtml) return;
  char16_t reference[16];
  std::size_t size = 0;
  char16_t digits[10];
  std::size_t count = 0;
  // Digits come out lowest first and are copied backwards: 12354 is stored as 4, 5, 3, 2, 1 and
  // written as "&#12354;". Testing `count == 0` gives zero its one digit.
  for (char32_t rest = code_point; count == 0 || rest != 0; rest /= 10)
    digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
  reference[size++] = u'&';
  reference[size++] = u'#';
  while (count > 0) reference[size++] = digits[--count];
  reference[size++] = u';';
  Put(std::u16string_view(reference, size));
}

}  // namespace textstream::detail
