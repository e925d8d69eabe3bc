#include "text/text_stage.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "common/unicode.h"
#include "text/encoded_words.h"
#include "text/numeric_references.h"

namespace textstream::detail {
namespace {

// The largest a segment grows to once changed: NFKC makes at most 18
// characters of one (U+FDFA).
constexpr std::size_t kMaxGrowth = 18;
constexpr std::size_t kMaxSegmentOutput = 2 * kMaxSegmentUnits * kMaxGrowth;
// A batch is sent before it outgrows these; a run as long as kDirectRun
// goes to the sink as it stands.
constexpr std::size_t kBatchUnits = std::size_t{64} << 10;
constexpr std::size_t kBatchMarks = std::size_t{8} << 10;
constexpr std::size_t kDirectRun = 256;

bool IsReferenceCharacter(char32_t c) {
  return c == '#' || c == ';' || (c >= '0' && c <= '9') ||
         (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
         c == 'X';
}

// The character at text[at] and how many units it takes.
std::size_t ReadCharacter(std::u16string_view text, std::size_t at,
                          char32_t& c) {
  c = CodePointAt(text.data() + at, text.data() + text.size());
  return c > 0xFFFF ? 2 : 1;
}

// Where the last character of text[from, end) starts.
std::size_t LastCharacter(std::u16string_view text, std::size_t from,
                          std::size_t end) {
  const std::size_t last = end - 1;
  if (last > from && IsLowSurrogate(text[last]) &&
      IsHighSurrogate(text[last - 1]))
    return last - 1;
  return last;
}

bool Inert(const TextChanges& changes, char32_t c) {
  if (changes.words_for != nullptr) return false;  // lines are taken whole
  if (changes.numeric_references && c == '&') return false;
  if (changes.encoded_words && c == '=') return false;
  if (changes.normalization && !IsStableIn(*changes.normalization, c))
    return false;
  if (JoinsKanaBefore(changes.kana_width, c)) return false;
  return KanaWidthOf(changes.kana_width, c) == c;
}

}  // namespace

StagePlan::StagePlan(const TextChanges& changes)
    : changes_(changes),
      inert_(0x10000 / 64, 0),
      joins_backward_(changes.normalization.has_value() ||
                      changes.kana_width.fullwidth_kana) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    // A pair's first half is looked at with its second (InertUntil).
    if (!IsHighSurrogate(c) && Inert(changes, c))
      inert_[c >> 6] |= std::uint64_t{1} << (c & 63);
    else if (inert_below_ > c)
      inert_below_ = static_cast<char16_t>(c);
  }
  FindInertRuns();
}

// The two longest runs of inert units above inert_below_, which Japanese
// text keeps to (kana, kanji), for the vector test.
void StagePlan::FindInertRuns() {
  auto inert = [this](std::uint32_t unit) {
    return (inert_[unit >> 6] >> (unit & 63)) & 1;
  };
  for (std::uint32_t start = inert_below_; start < 0x10000;) {
    if (!inert(start)) {
      ++start;
      continue;
    }
    std::uint32_t end = start;
    while (end + 1 < 0x10000 && inert(end + 1)) ++end;
    const auto span = static_cast<std::uint16_t>(end - start);
    if (span > runs_[1].span) {
      runs_[1] = {static_cast<std::uint16_t>(start), span};
      if (runs_[1].span > runs_[0].span) std::swap(runs_[0], runs_[1]);
    }
    start = end + 1;
  }
}

bool StagePlan::MayCutBefore(char32_t c) const {
  return changes_.words_for == nullptr && IsInert(c) &&
         !(changes_.numeric_references && IsReferenceCharacter(c)) &&
         !(changes_.encoded_words && c < 0x80);  // a word's or its space
}

bool StagePlan::Continues(std::u16string_view before, char32_t c) const {
  if (changes_.words_for != nullptr)
    return before.empty() || before.back() != u'\n';
  const bool read_first = changes_.numeric_references || changes_.encoded_words;
  if (IsInert(c) && !read_first) return false;
  if (changes_.normalization) {
    // What a reference or a word holds may be a combining mark.
    if (!IsStableIn(*changes_.normalization, c) ||
        (changes_.numeric_references && c == '&') ||
        (changes_.encoded_words && c == '='))
      return true;
  }
  if (changes_.encoded_words && c < 0x80) {
    // Read from the segment's start, as within a word an "=" may stand for
    // anything.
    char32_t words_so_far[kMaxSegmentUnits];
    std::size_t size = 0;
    for (const char16_t unit : before) words_so_far[size++] = unit;
    // A run of words too long for a segment is cut between two of them.
    const WordsGoOn words =
        ContinuesEncodedWords(std::span<const char32_t>(words_so_far, size), c);
    if (words == WordsGoOn::kInWord ||
        (words == WordsGoOn::kAfterWord &&
         before.size() + kMaxEncodedWord < kMaxSegmentUnits))
      return true;
  }
  if (JoinsKanaBefore(changes_.kana_width, c)) return true;
  if (!changes_.numeric_references) return false;
  // A reference is ASCII; its start is within a few units of the end.
  char32_t tail[16];
  std::size_t size = 0;
  const std::size_t from = before.size() > 16 ? before.size() - 16 : 0;
  for (std::size_t at = from; at < before.size(); ++at)
    tail[size++] = before[at];
  return ContinuesReference(std::span<const char32_t>(tail, size), c);
}

std::size_t StagePlan::InertUntil(std::u16string_view text,
                                  std::size_t from) const {
  const std::size_t size = text.size();
  auto inert = [this](char16_t unit) {
    return (inert_[unit >> 6] >> (unit & 63)) & 1;
  };
  std::size_t at = from;
  // Units below the first that is not inert, or in the longest runs of
  // inert ones, sixteen at a time in vector lanes: all of a Japanese text
  // when only halfwidth katakana change, most of it under NFC.
  using Lanes = std::uint16_t __attribute__((vector_size(16)));
  const std::uint16_t limit = inert_below_;
  auto broadcast = [](std::uint16_t unit) {
    return Lanes{unit, unit, unit, unit, unit, unit, unit, unit};
  };
  const Lanes below = broadcast(limit);
  const Lanes start0 = broadcast(runs_[0].start);
  const Lanes span0 = broadcast(runs_[0].span);
  const Lanes start1 = broadcast(runs_[1].start);
  const Lanes span1 = broadcast(runs_[1].span);
  // Not inert for certain: at or past `below`, and outside both runs.
  auto doubtful = [&](const Lanes& units) {
    return (units >= below) & ((units - start0) > span0) &
           ((units - start1) > span1);
  };
  while (at + 16 <= size) {
    Lanes first;
    Lanes second;
    std::memcpy(&first, text.data() + at, sizeof first);
    std::memcpy(&second, text.data() + at + 8, sizeof second);
    const auto over = doubtful(first) | doubtful(second);
    std::uint64_t halves[2];
    std::memcpy(halves, &over, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    at += 16;
  }
  // Four at a time, one branch for them, as most text is inert.
  while (at + 4 <= size && (inert(text[at]) & inert(text[at + 1]) &
                            inert(text[at + 2]) & inert(text[at + 3])))
    at += 4;
  for (; at < size; ++at) {
    const char16_t unit = text[at];
    if (inert(unit)) continue;
    char32_t c = 0;
    if (!IsHighSurrogate(unit) || ReadCharacter(text, at, c) == 1 ||
        !IsInert(c))
      return at;
    ++at;
  }
  return size;
}

TextStage::TextStage(const StagePlan& plan)
    : plan_(plan),
      first_(kMaxSegmentUnits * kMaxGrowth),
      second_(kMaxSegmentUnits * kMaxGrowth) {
  if (plan.changes().words_for != nullptr)
    word_writer_.emplace(*plan.changes().words_for);
  pending_.reserve(kMaxSegmentUnits);
  output_.reserve(kMaxSegmentOutput);
  batch_.reserve(kBatchUnits + kMaxSegmentOutput);
  marks_.reserve(kBatchMarks);
}

bool TextStage::SendBatch(StageSink& sink) {
  if (marks_.empty()) return true;
  const bool sent = sink.Changed(
      std::u16string_view(batch_start_, batch_input_), batch_, marks_);
  batch_.clear();
  marks_.clear();
  batch_input_ = 0;
  return sent;
}

// `text` lies in the text being fed, right after the batch's input.
bool TextStage::AddSame(std::u16string_view text, StageSink& sink) {
  if (text.size() >= kDirectRun) return SendBatch(sink) && sink.Same(text);
  if (marks_.empty()) batch_start_ = text.data();
  marks_.push_back(StageMark{static_cast<std::uint32_t>(batch_.size()),
                             static_cast<std::uint32_t>(batch_input_), false});
  batch_ += text;
  batch_input_ += text.size();
  return marks_.size() < kBatchMarks && batch_.size() < kBatchUnits
             ? true
             : SendBatch(sink);
}

bool TextStage::AddChanged(std::u16string_view input, StageSink& sink) {
  if (marks_.empty()) batch_start_ = input.data();
  marks_.push_back(StageMark{static_cast<std::uint32_t>(batch_.size()),
                             static_cast<std::uint32_t>(batch_input_), true});
  batch_ += output_;
  batch_input_ += input.size();
  return marks_.size() < kBatchMarks && batch_.size() < kBatchUnits
             ? true
             : SendBatch(sink);
}

bool TextStage::Feed(std::u16string_view text, StageSink& sink) {
  const std::size_t size = text.size();
  pending_start_ = nullptr;
  for (std::size_t at = 0; at < size;) {
    if (pending_.empty()) {
      const std::size_t until = plan_.InertUntil(text, at);
      // The last inert character may yet join what follows it.
      const std::size_t held = plan_.joins_backward() && until > at
                                   ? LastCharacter(text, at, until)
                                   : until;
      if (held > at && !AddSame(text.substr(at, held - at), sink)) return false;
      pending_.assign(text.substr(held, until - held));
      pending_start_ = text.data() + held;
      at = until;
      if (at == size) break;
    }
    char32_t c = 0;
    const std::size_t width = ReadCharacter(text, at, c);
    if (!pending_.empty() && !plan_.Continues(pending_, c)) {
      if (!Close(sink)) return false;
      if (plan_.IsInert(c)) continue;
    }
    if (pending_.size() + width > kMaxSegmentUnits) {
      // What came before goes first: its failure is the one a pass meets.
      if (SendBatch(sink)) sink.TooLong();
      return false;
    }
    if (pending_.empty()) pending_start_ = text.data() + at;
    pending_.append(text.substr(at, width));
    at += width;
  }
  // The text fed is not kept: what is held goes on as its own copy.
  pending_start_ = nullptr;
  return SendBatch(sink);
}

bool TextStage::Flush(StageSink& sink) {
  return pending_.empty() || Close(sink);
}

// The changes in their order, each from one buffer into the other.
void TextStage::Change() {
  CodePoints* from = &first_;
  CodePoints* to = &second_;
  from->clear();
  for (std::size_t at = 0; at < pending_.size();) {
    char32_t c = 0;
    at += ReadCharacter(pending_, at, c);
    from->push_back(c);
  }
  const TextChanges& changes = plan_.changes();
  if (changes.encoded_words) {
    to->clear();
    ReadEncodedWords(from->view(), *to, words_left_);
    std::swap(from, to);
  }
  if (changes.numeric_references) {
    to->clear();
    ReadReferences(from->view(), *to);
    std::swap(from, to);
  }
  if (changes.normalization) {
    to->clear();
    Normalize(*changes.normalization, from->view(), *to);
    std::swap(from, to);
  }
  if (changes.kana_width.any()) ChangeKanaWidth(changes.kana_width, *from);
  if (word_writer_) {
    to->clear();
    word_writer_->Write(from->view(), *to);
    std::swap(from, to);
  }
  changed_ = from;
}

bool TextStage::Close(StageSink& sink) {
  Change();
  if (words_left_ != 0) {
    sink.WordsLeft(words_left_);
    words_left_ = 0;
  }
  output_.clear();
  for (const char32_t c : changed_->view()) {
    if (c > 0xFFFF) {
      output_.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      output_.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      output_.push_back(static_cast<char16_t>(c));
    }
  }
  const bool same = output_ == pending_;
  bool passed = false;
  if (pending_start_ != nullptr) {
    const std::u16string_view input(pending_start_, pending_.size());
    passed = same ? AddSame(input, sink) : AddChanged(input, sink);
  } else {
    static constexpr StageMark kWhole[] = {{0, 0, true}};
    passed =
        SendBatch(sink) &&
        (same ? sink.Same(pending_) : sink.Changed(pending_, output_, kWhole));
  }
  pending_.clear();
  pending_start_ = nullptr;
  return passed;
}

}  // namespace textstream::detail
