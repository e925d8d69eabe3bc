// The charsets by name, in each build (isa.h); FindCodec picks the build.
#include "charsets_without_bom.h"
#include "codec.h"
#include "textstream/stream.h"
#include "vector_path.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {

const Codec kCodecs[kCodecCount] = {
    {kEucJp, Boundary::kAfterLineFeed, DecodeEucJp, MakeEucJpEncoder},
    {kIso2022Jp, Boundary::kBeforeEscape, DecodeIso2022Jp,
     MakeIso2022JpEncoder},
    {kShiftJis, Boundary::kAfterLineFeed, DecodeShiftJis, MakeShiftJisEncoder},
    {kUtf16Be, Boundary::kUtf16Be, DecodeUtf16Be, MakeUtf16BeEncoder},
    {kUtf16Le, Boundary::kUtf16Le, DecodeUtf16Le, MakeUtf16LeEncoder},
    {kUtf8, Boundary::kAfterLineFeed, DecodeUtf8, MakeUtf8Encoder},
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
const Codec* FindCodec(std::u16string_view name) {
  for (const Codec& codec :
       VectorPathInUse() ? avx2::kCodecs : portable::kCodecs) {
    if (codec.name == name) return &codec;
  }
  return FindCodecWithoutBom(name);
}
#endif

}  // namespace textstream::detail
