#include "codec.h"
#include "textstream/stream.h"

namespace textstream::detail {
namespace {

const Codec kCodecs[] = {
    {kEucJp, DecodeEucJp, MakeEucJpEncoder},
    {kIso2022Jp, DecodeIso2022Jp, MakeIso2022JpEncoder},
    {kShiftJis, DecodeShiftJis, MakeShiftJisEncoder},
    {kUtf16Be, DecodeUtf16Be, MakeUtf16BeEncoder},
    {kUtf16Le, DecodeUtf16Le, MakeUtf16LeEncoder},
    {kUtf8, DecodeUtf8, MakeUtf8Encoder},
};

}  // namespace

const Codec* FindCodec(std::u16string_view name) {
  for (const Codec& codec : kCodecs) {
    if (codec.name == name) return &codec;
  }
  return nullptr;
}

}  // namespace textstream::detail
