#include "codecs/charsets_without_bom.h"

#include <memory>
#include <optional>
#include <utility>

#include "codecs/unicode_codecs.h"
#include "codecs/vector_path.h"
#include "textstream/without_bom.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {
namespace {

// The charset's own encoder with nothing written before the text. It is
// called once per piece of text, never per character, so the extra call
// costs nothing that shows.
class WithoutPrefix final : public Encoder {
 public:
  explicit WithoutPrefix(std::unique_ptr<Encoder> inner)
      : inner_(std::move(inner)) {}

  std::size_t Prefix(unsigned char* /*out*/) override { return 0; }
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    return inner_->Encode(chunk, out);
  }
  std::size_t Finish(unsigned char* out) override {
    return inner_->Finish(out);
  }
  bool InInitialState() const override { return inner_->InInitialState(); }

 private:
  std::unique_ptr<Encoder> inner_;
};

std::unique_ptr<Encoder> MakeUtf8EncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(MakeUtf8Encoder());
}
std::unique_ptr<Encoder> MakeUtf16LeEncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(others::MakeUtf16LeEncoder());
}
std::unique_ptr<Encoder> MakeUtf16BeEncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(others::MakeUtf16BeEncoder());
}

// The charset `codec` names, loaded as it is and saved by `make_encoder`.
constexpr Codec Renamed(Codec codec, std::u16string_view name,
                        std::unique_ptr<Encoder> (*make_encoder)()) {
  codec.name = name;
  codec.make_encoder = make_encoder;
  return codec;
}

}  // namespace

constinit const Codec kCodecsWithoutBom[kCodecsWithoutBomCount] = {
    Renamed(kUtf8Codec, kUtf8WithoutBom, MakeUtf8EncoderWithoutBom),
    Renamed(kUtf16LeCodec, kUtf16LeWithoutBom, MakeUtf16LeEncoderWithoutBom),
    Renamed(kUtf16BeCodec, kUtf16BeWithoutBom, MakeUtf16BeEncoderWithoutBom),
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
const Codec* FindCodecWithoutBom(std::u16string_view name) {
  for (const Codec& codec :
       OfIsaInUse(portable::kCodecsWithoutBom, avx2::kCodecsWithoutBom,
                  avx512::kCodecsWithoutBom)) {
    if (codec.name == name) return &codec;
  }
  return nullptr;
}
#endif

}  // namespace textstream::detail
