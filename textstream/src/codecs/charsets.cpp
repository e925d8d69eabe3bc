// The charsets by name, in each build (isa.h); FindCodec picks the build.
#include "codecs/charsets_without_bom.h"
#include "codecs/codec.h"
#include "codecs/codec_rules.h"
#include "codecs/error_lengths.h"
#include "codecs/unicode_codecs.h"
#include "codecs/vector_path.h"
#include "textstream/charset_names.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {

// Constant-initialized, so no other file's initialization can find it empty.
constinit const Codec kCodecs[kCodecCount] = {
    {.name = kEucJp,
     .decode = others::DecodeEucJp,
     .make_encoder = others::MakeEucJpEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kEucJpQuickCheck,
     .error_length = EucJpErrorLength},
    {.name = kIso2022Jp,
     .decode = others::DecodeIso2022Jp,
     .make_encoder = others::MakeIso2022JpEncoder,
     .cut = {others::CutIso2022JpBytes, others::Iso2022JpMayFollow,
             others::CutIso2022JpTextAfter},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .error_length = others::Iso2022JpErrorLength},
    {.name = kShiftJis,
     .decode = others::DecodeShiftJis,
     .make_encoder = others::MakeShiftJisEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kShiftJisQuickCheck,
     .error_length = ShiftJisErrorLength},
    kUtf16BeCodec,
    kUtf16LeCodec,
    kUtf8Codec,
    {.name = kEucJpMs,
     .decode = others::DecodeEucJpMs,
     .make_encoder = others::MakeEucJpMsEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kEucJpMsQuickCheck,
     .error_length = EucJpMsErrorLength},
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
// Sits outside the per-build namespaces, so only the build without TEXTSTREAM_VECTOR_BUILD may
// define it; a second definition would clash at link time. The tables above are compiled in every
// build and told apart by their namespace.
const Codec* FindCodec(std::u16string_view name) {
  // All entries searched come from one build's table, so a codec's decoder, encoder and checks
  // belong together. The loop must bind by reference, because the address of an entry is returned.
  for (const Codec& codec :
       OfIsaInUse(portable::kCodecs, avx2::kCodecs, avx512::kCodecs)) {
    // The comparison is exact, so case matters. The pointer is to a constant table entry with
    // static lifetime: callers may keep it and must not free it.
    if (codec.name == name) return &codec;
  }
  // Names such as "utf-8-nobom" are matched here, in a second table of three; its nullptr is what
  // an unknown name, the empty one included, gives the caller.
  return FindCodecWithoutBom(name);
}
#endif

}  // namespace textstream::detail
