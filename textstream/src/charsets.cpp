// The charsets by name, in each build (isa.h); FindCodec picks the build.
#include "charsets_without_bom.h"
#include "codec.h"
#include "codec_rules.h"
#include "error_lengths.h"
#include "textstream/stream.h"
#include "vector_path.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {

// Omitted members take their defaults, so ISO-2022-JP and the UTF-16 entries have no quick_check.
// The multi-byte charsets that carry no state cut their bytes after a line feed; ISO-2022-JP has
// cut rules of its own, because its bytes mean something only in the set last selected.
// AsIsCheckIn is asked for both byte orders, of which at most one is the machine's. An entry added
// here needs kCodecCount raised with it: too many entries do not compile, and too few leave blank
// ones at the end that an empty name would match.
const Codec kCodecs[kCodecCount] = {
    {.name = kEucJp,
     .decode = DecodeEucJp,
     .make_encoder = MakeEucJpEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kEucJpQuickCheck,
     .error_length = EucJpErrorLength},
    {.name = kIso2022Jp,
     .decode = DecodeIso2022Jp,
     .make_encoder = MakeIso2022JpEncoder,
     .cut = {CutIso2022JpBytes, Iso2022JpMayFollow, CutIso2022JpTextAfter},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .error_length = Iso2022JpErrorLength},
    {.name = kShiftJis,
     .decode = DecodeShiftJis,
     .make_encoder = MakeShiftJisEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kShiftJisQuickCheck,
     .error_length = ShiftJisErrorLength},
    {.name = kUtf16Be,
     .decode = DecodeUtf16Be,
     .make_encoder = MakeUtf16BeEncoder,
     .cut = {CutUtf16BeBytes, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 2,
     .in_place_mark = Utf16BeMark,
     .as_is_check = AsIsCheckIn(std::endian::big),
     .error_length = Utf16BeErrorLength},
    {.name = kUtf16Le,
     .decode = DecodeUtf16Le,
     .make_encoder = MakeUtf16LeEncoder,
     .cut = {CutUtf16LeBytes, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 2,
     .in_place_mark = Utf16LeMark,
     .as_is_check = AsIsCheckIn(std::endian::little),
     .error_length = Utf16LeErrorLength},
    {.name = kUtf8,
     .decode = DecodeUtf8,
     .make_encoder = MakeUtf8Encoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kUtf8QuickCheck,
     .error_length = Utf8ErrorLength},
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
// Defined outside the per-build namespace, so the vector build must skip it or the program would
// have two definitions. Names match exactly, case included.
const Codec* FindCodec(std::u16string_view name) {
  // Both tables have one type and bound, so the conditional yields the chosen array itself, not a
  // copy, and the address returned below stays valid after the loop.
  for (const Codec& codec :
       VectorPathInUse() ? avx2::kCodecs : portable::kCodecs) {
    if (codec.name == name) return &codec;
  }
  // Names without a byte-order mark are in a table of their own, searched second; its nullptr is
  // what a caller gets for an unknown name.
  return FindCodecWithoutBom(name);
}
#endif

}  // namespace textstream::detail
