// The charsets by name, in each build (isa.h); FindCodec picks the build.
#include "charsets_without_bom.h"
#include "codec.h"
#include "codec_rules.h"
#include "textstream/stream.h"
#include "vector_path.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {
namespace {

// ISO-2022-JP's codec is scalar but for its ASCII runs, and compiled for
// AVX-512 it decoded Japanese-heavy text a little slower than the AVX2
// build does, so the AVX-512 build runs the AVX2 one.
#if defined(TEXTSTREAM_AVX512_BUILD)
namespace iso_2022_jp = avx2;
#else
namespace iso_2022_jp = TEXTSTREAM_ISA;
#endif

}  // namespace

const Codec kCodecs[kCodecCount] = {
    {.name = kEucJp,
     .decode = DecodeEucJp,
     .make_encoder = MakeEucJpEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kEucJpQuickCheck},
    {.name = kIso2022Jp,
     .decode = iso_2022_jp::DecodeIso2022Jp,
     .make_encoder = iso_2022_jp::MakeIso2022JpEncoder,
     .cut = {iso_2022_jp::CutIso2022JpBytes, iso_2022_jp::Iso2022JpMayFollow,
             iso_2022_jp::CutIso2022JpTextAfter},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr},
    {.name = kShiftJis,
     .decode = DecodeShiftJis,
     .make_encoder = MakeShiftJisEncoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kShiftJisQuickCheck},
    {.name = kUtf16Be,
     .decode = DecodeUtf16Be,
     .make_encoder = MakeUtf16BeEncoder,
     .cut = {CutUtf16BeBytes, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 2,
     .in_place_mark = Utf16BeMark,
     .as_is_check = AsIsCheckIn(std::endian::big)},
    {.name = kUtf16Le,
     .decode = DecodeUtf16Le,
     .make_encoder = MakeUtf16LeEncoder,
     .cut = {CutUtf16LeBytes, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 2,
     .in_place_mark = Utf16LeMark,
     .as_is_check = AsIsCheckIn(std::endian::little)},
    {.name = kUtf8,
     .decode = DecodeUtf8,
     .make_encoder = MakeUtf8Encoder,
     .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
     .bytes_per_unit = 1,
     .in_place_mark = nullptr,
     .as_is_check = nullptr,
     .quick_check = kUtf8QuickCheck},
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
namespace {

const Codec (&CodecsInUse())[kCodecCount] {
  switch (IsaInUse()) {
    case Isa::kAvx512:
      return avx512::kCodecs;
    case Isa::kAvx2:
      return avx2::kCodecs;
    case Isa::kPortable:
      break;
  }
  return portable::kCodecs;
}

}  // namespace

const Codec* FindCodec(std::u16string_view name) {
  for (const Codec& codec : CodecsInUse()) {
    if (codec.name == name) return &codec;
  }
  return FindCodecWithoutBom(name);
}
#endif

}  // namespace textstream::detail
