#include "pipeline/pieces.h"

namespace textstream::detail {
namespace {

// How far past its ideal place a cut may move; beyond that the pieces on
// either side are simply processed as one.
constexpr std::size_t kCutSearchWindow = std::size_t{256} << 10;

// `cut_at(from)` is the first place at or after `from` where the block may
// be cut, or `size`.
template <typename CutAt>
std::vector<std::size_t> Cuts(std::size_t size, std::size_t pieces,
                              CutAt cut_at) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t cut =
        cut_at(std::max(size / pieces * k, starts.back() + 1));
    if (cut > starts.back() && cut < size) starts.push_back(cut);
  }
  return starts;
}

}  // namespace

std::vector<std::size_t> ByteCuts(const Codec& codec,
                                  const unsigned char* bytes, std::size_t size,
                                  std::size_t min_piece) {
  return Cuts(size, PieceCount(size, min_piece), [&](std::size_t from) {
    const std::size_t limit = std::min(size, from + kCutSearchWindow);
    return codec.cut.bytes(bytes, from, limit).value_or(size);
  });
}

std::vector<std::size_t> ByteCuts(
    const Codec& codec, const unsigned char* bytes, std::size_t size,
    std::size_t min_piece, const std::function<bool(std::size_t)>& may_cut) {
  return Cuts(size, PieceCount(size, min_piece), [&](std::size_t from) {
    const std::size_t limit = std::min(size, from + kCutSearchWindow);
    for (std::size_t at = from; at < limit;) {
      const std::optional<std::size_t> cut = codec.cut.bytes(bytes, at, limit);
      if (!cut || *cut >= limit) break;
      if (may_cut(*cut)) return *cut;
      at = std::max(at, *cut) + 1;
    }
    return size;
  });
}

std::vector<std::size_t> TextCuts(const Codec& codec,
                                  std::u16string_view text) {
  const std::size_t size = text.size();
  return Cuts(size, PieceCount(size, kMinPieceUnits), [&](std::size_t from) {
    const std::size_t limit = std::min(size, from + kCutSearchWindow);
    for (std::size_t at = std::max<std::size_t>(from, 1); at < limit; ++at) {
      if (codec.cut.text_after(text[at - 1])) return at;
    }
    return size;
  });
}

}  // namespace textstream::detail
