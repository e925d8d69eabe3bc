#include "text/text_stage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A bit for each of sixteen lanes of two masks (each lane all ones or all
// zeros), the first's lanes low.
template <typename Mask>
unsigned LaneMask(const Mask& low, const Mask& high) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(
      reinterpret_cast<__m128i>(low), reinterpret_cast<__m128i>(high))));
#else
  std::uint16_t lanes[16];
  std::memcpy(lanes, &low, sizeof low);
  std::memcpy(lanes + 8, &high, sizeof high);
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= (lanes[k] & 1u) << k;
  return mask;
#endif
}

}  // namespace

StagePlan::StagePlan(const TextChanges& changes)
    : changes_(changes),
      inert_(0x10000 / 64, 0),
      joins_backward_(changes.normalization.has_value() ||
                      changes.kana_width.fullwidth_kana),
      only_normalization_(changes.normalization && !changes.encoded_words &&
                          !changes.numeric_references &&
                          !changes.kana_width.any() &&
                          changes.words_for == nullptr),
      only_fullwidth_kana_(changes.kana_width.fullwidth_kana &&
                           !changes.kana_width.halfwidth_ascii &&
                           changes.kana_width.kana == KanaCase::kKeep &&
                           !changes.normalization && !changes.encoded_words &&
                           !changes.numeric_references &&
                           changes.words_for == nullptr) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    // A pair's first half is looked at with its second (InertUntil).
    if (!IsHighSurrogate(c) && Inert(changes, c))
      inert_[c >> 6] |= std::uint64_t{1} << (c & 63);
    else if (inert_below_ > c)
      inert_below_ = static_cast<char16_t>(c);
  }
  FindInertRuns();
  char32_t lowest = 0xFFFF;
  char32_t highest = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (IsHighSurrogate(c) || IsInertUnit(static_cast<char16_t>(c))) continue;
    lowest = std::min(lowest, c);
    highest = std::max(highest, c);
  }
  if (lowest <= highest)
    changing_ = {static_cast<std::uint16_t>(lowest),
                 static_cast<std::uint16_t>(highest - lowest)};
  if (!only_normalization_) return;
  for (char32_t k = 0; k < 0xC0; ++k) {
    for (char32_t mark = 0; mark < 2; ++mark) {
      const char32_t composite =
          ComposedPair(*changes.normalization, kKanaFirst + k, 0x3099 + mark);
      if (composite <= 0xFFFF)
        voiced_[mark][k] = static_cast<char16_t>(composite);
    }
  }
}

bool StagePlan::PassesWhole(std::u16string_view text) const {
  // The signed test below takes a range narrower than half the units.
  if (!only_fullwidth_kana_ || changing_.span >= 0x7FFF) return false;
  // Units are added in unsigned lanes, where they wrap as meant, and
  // compared in signed ones.
  using Lanes = std::int16_t __attribute__((vector_size(16)));
  using Units = std::uint16_t __attribute__((vector_size(16)));
  auto broadcast = [](int unit) {
    const auto lane = static_cast<std::uint16_t>(unit);
    return Units{lane, lane, lane, lane, lane, lane, lane, lane};
  };
  // The range that may change moved to the bottom of the signed lanes, so
  // that one signed comparison tests it.
  const Units to_bottom = broadcast(0x8000 - changing_.start);
  const Lanes past_range =
      reinterpret_cast<Lanes>(broadcast(0x8000 + changing_.span + 1));
  const Units pair_bits = broadcast(0xFC00);
  const Units first_half = broadcast(0xD800);
  // Units that may change, or a pair's first half, in any lane; no branch
  // until the end, as a text without them is the case to be fast.
  Lanes found{};
  std::size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    Units units[2];
    std::memcpy(units, text.data() + at, sizeof units);
    for (const Units& lanes : units)
      found |= (reinterpret_cast<Lanes>(lanes + to_bottom) < past_range) |
               reinterpret_cast<Lanes>((lanes & pair_bits) == first_half);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &found, sizeof halves);
  if ((halves[0] | halves[1]) != 0) return false;
  for (; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (static_cast<std::uint16_t>(unit - changing_.start) <= changing_.span ||
        IsHighSurrogate(unit))
      return false;
  }
  return true;
}

char16_t StagePlan::ComposedUnit(char16_t first, char16_t second) const {
  if (!only_normalization_ || IsSurrogate(first) || IsSurrogate(second))
    return 0;
  const unsigned mark = second - 0x3099u;
  const unsigned kana = first - unsigned{kKanaFirst};
  if (mark < 2 && kana < 0xC0) return voiced_[mark][kana];
  const char32_t composite =
      ComposedPair(*changes_.normalization, first, second);
  return composite <= 0xFFFF ? static_cast<char16_t>(composite) : 0;
}

// The widest stretch above inert_below_ of three runs of inert units and
// the two gaps between them, which Japanese text keeps to, for the vector
// test.
void StagePlan::FindInertRuns() {
  auto inert = [this](std::uint32_t unit) {
    return (inert_[unit >> 6] >> (unit & 63)) & 1;
  };
  std::vector<Run> runs;
  for (std::uint32_t start = inert_below_; start < 0x10000;) {
    if (!inert(start)) {
      ++start;
      continue;
    }
    std::uint32_t end = start;
    while (end + 1 < 0x10000 && inert(end + 1)) ++end;
    runs.push_back({static_cast<std::uint16_t>(start),
                    static_cast<std::uint16_t>(end - start)});
    start = end + 1;
  }
  // With no run, the window is unit 0 alone and a gap: nothing passes.
  window_ = {0, 0};
  gaps_[0] = gaps_[1] = {0, 0};
  auto end_of = [](const Run& run) { return run.start + run.span; };
  for (std::size_t first = 0; first < runs.size(); ++first) {
    const std::size_t last = std::min(first + 2, runs.size() - 1);
    const auto span =
        static_cast<std::uint16_t>(end_of(runs[last]) - runs[first].start);
    if (first > 0 && span <= window_.span) continue;
    window_ = {runs[first].start, span};
    // A gap that is not there repeats the first unit, which is inert.
    for (std::size_t k = 0; k < 2; ++k) {
      gaps_[k] = {runs[first].start, 0};
      if (first + k + 1 <= last) {
        const auto gap_start =
            static_cast<std::uint16_t>(end_of(runs[first + k]) + 1);
        gaps_[k] = {gap_start, static_cast<std::uint16_t>(
                                   runs[first + k + 1].start - 1 - gap_start)};
      }
    }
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

// Units below the first that is not inert, or in the window of inert runs
// and outside its gaps, pass sixteen at a time in vector lanes: all of a
// Japanese text when only halfwidth katakana change, most of it under NFC.
// A lane in doubt is looked up; the first that is not inert ends the skip,
// which stops where fewer than sixteen units are left.
std::size_t StagePlan::SkipInertLanes(std::u16string_view text,
                                      std::size_t at) const {
  using Lanes = std::uint16_t __attribute__((vector_size(16)));
  auto broadcast = [](std::uint16_t unit) {
    return Lanes{unit, unit, unit, unit, unit, unit, unit, unit};
  };
  const Lanes below = broadcast(inert_below_);
  const Lanes window = broadcast(window_.start);
  const Lanes window_span = broadcast(window_.span);
  const Lanes gap0 = broadcast(gaps_[0].start);
  const Lanes gap0_span = broadcast(gaps_[0].span);
  const Lanes gap1 = broadcast(gaps_[1].start);
  const Lanes gap1_span = broadcast(gaps_[1].span);
  auto doubtful = [&](const Lanes& units) {
    return (units >= below) &
           (((units - window) > window_span) | ((units - gap0) <= gap0_span) |
            ((units - gap1) <= gap1_span));
  };
  for (; at + 16 <= text.size(); at += 16) {
    Lanes lanes[2];
    std::memcpy(lanes, text.data() + at, sizeof lanes);
    const unsigned doubts = LaneMask(doubtful(lanes[0]), doubtful(lanes[1]));
    for (unsigned doubt = doubts; doubt != 0; doubt &= doubt - 1) {
      const std::size_t unit_at = at + std::countr_zero(doubt);
      if (!IsInertUnit(text[unit_at])) return unit_at;
    }
  }
  return at;
}

std::size_t StagePlan::InertUntil(std::u16string_view text,
                                  std::size_t at) const {
  const std::size_t size = text.size();
  for (;;) {
    at = SkipInertLanes(text, at);
    while (at < size && IsInertUnit(text[at])) ++at;
    if (at == size) return size;
    // A pair's first half is not inert; the pair may be.
    char32_t c = 0;
    if (!IsHighSurrogate(text[at]) || ReadCharacter(text, at, c) == 1 ||
        !IsInert(c))
      return at;
    at += 2;
  }
}

TextStage::TextStage(const StagePlan& plan)
    : plan_(plan),
      first_(kMaxSegmentUnits * kMaxGrowth),
      second_(kMaxSegmentUnits * kMaxGrowth) {
  if (plan.changes().words_for != nullptr)
    word_writer_.emplace(*plan.changes().words_for);
  pending_.reserve(kMaxSegmentUnits);
  output_.reserve(kMaxSegmentOutput);
  // Room for what the last addition before a send brings.
  batch_.resize(kBatchUnits + kMaxSegmentOutput);
  marks_.resize(kBatchMarks + 1);
}

bool TextStage::SendBatch(StageSink& sink) {
  if (mark_count_ == 0) return true;
  const bool sent =
      sink.Changed(std::u16string_view(batch_start_, batch_input_),
                   std::u16string_view(batch_.data(), batch_size_),
                   std::span<const StageMark>(marks_.data(), mark_count_));
  batch_size_ = 0;
  mark_count_ = 0;
  batch_input_ = 0;
  return sent;
}

// Adds `output`, which stands for `input` (right after the batch's input in
// the text being fed), to the batch; the sink is called once it is full.
bool TextStage::AddToBatch(std::u16string_view input,
                           std::u16string_view output, bool changed,
                           StageSink& sink) {
  if (mark_count_ == 0) batch_start_ = input.data();
  marks_[mark_count_++] =
      StageMark{static_cast<std::uint32_t>(batch_size_),
                static_cast<std::uint32_t>(batch_input_), changed};
  std::memcpy(batch_.data() + batch_size_, output.data(),
              output.size() * sizeof(char16_t));
  batch_size_ += output.size();
  batch_input_ += input.size();
  return mark_count_ < kBatchMarks && batch_size_ < kBatchUnits
             ? true
             : SendBatch(sink);
}

bool TextStage::AddSame(std::u16string_view text, StageSink& sink) {
  if (text.size() >= kDirectRun) return SendBatch(sink) && sink.Same(text);
  return AddToBatch(text, text, false, sink);
}

bool TextStage::AddChanged(std::u16string_view input, StageSink& sink) {
  return AddToBatch(input, output_, true, sink);
}

// As Feed would pass a text of inert characters none of which joins the
// one before it, held character and all, with the batch left out.
bool TextStage::FeedWhole(std::u16string_view text, StageSink& sink) {
  pending_start_ = nullptr;
  if (!pending_.empty() && !Close(sink)) return false;
  if (text.size() > 1 && !sink.Same(text.substr(0, text.size() - 1)))
    return false;
  pending_.clear();
  pending_.push_back(text.back());
  return true;
}

bool TextStage::Feed(std::u16string_view text, StageSink& sink) {
  if (!text.empty() && plan_.PassesWhole(text)) return FeedWhole(text, sink);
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
      // The commonest segment of decomposed text, a letter or kana and one
      // mark before an inert character, composed straight away.
      if (held + 1 == until && until + 1 < size &&
          plan_.IsInert(text[until + 1])) {
        if (const char16_t unit = plan_.ComposedUnit(text[held], text[until])) {
          if (!AddToBatch(text.substr(held, 2), std::u16string_view(&unit, 1),
                          true, sink))
            return false;
          at = until + 1;
          continue;
        }
      }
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
