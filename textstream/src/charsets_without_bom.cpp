/*
 * Provides UTF-8 and both UTF-16 byte orders as charsets that are saved without a byte-order mark.
 * Each table entry pairs the plain charset's decoder with a factory that wraps the plain encoder,
 * so loading is shared and saving differs only in the prefix. The table exists once per build, and
 * the lookup, compiled once, searches the one VectorPathInUse selects.
 */
#include "charsets_without_bom.h"

#include <memory>
#include <optional>
#include <utility>

#include "textstream/without_bom.h"
#include "vector_path.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {
namespace {

// The charset's own encoder with nothing written before the text. It is
// called once per piece of text, never per character, so the extra call
// costs nothing that shows.
class WithoutPrefix final : public Encoder {
 public:
  // Takes ownership of `inner`, which must not be null: the forwarding calls use it unchecked.
  explicit WithoutPrefix(std::unique_ptr<Encoder> inner)
      : inner_(std::move(inner)) {}

  // The wrapped encoder's own Prefix is never called, so this suits only encoders that need
  // nothing set up there.
  std::size_t Prefix(unsigned char* /*out*/) override { return 0; }
  // `out` is passed on by reference, so the caller sees how far the wrapped encoder got, also on
  // failure. The chunk is handed over whole, so a reported index needs no adjusting.
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    return inner_->Encode(chunk, out);
  }
  std::size_t Finish(unsigned char* out) override {
    return inner_->Finish(out);
  }
  // Any state between chunks is in the wrapped encoder; the wrapper has none to add.
  bool InInitialState() const override { return inner_->InInitialState(); }

 private:
  std::unique_ptr<Encoder> inner_;
};

std::unique_ptr<Encoder> MakeUtf8EncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(MakeUtf8Encoder());
}
std::unique_ptr<Encoder> MakeUtf16LeEncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(MakeUtf16LeEncoder());
}
std::unique_ptr<Encoder> MakeUtf16BeEncoderWithoutBom() {
  return std::make_unique<WithoutPrefix>(MakeUtf16BeEncoder());
}

}  // namespace

const Codec kCodecsWithoutBom[kCodecsWithoutBomCount] = {
    {kUtf8WithoutBom, Boundary::kAfterLineFeed, DecodeUtf8,
     MakeUtf8EncoderWithoutBom},
    {kUtf16LeWithoutBom, Boundary::kUtf16Le, DecodeUtf16Le,
     MakeUtf16LeEncoderWithoutBom},
    {kUtf16BeWithoutBom, Boundary::kUtf16Be, DecodeUtf16Be,
     MakeUtf16BeEncoderWithoutBom},
};

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
const Codec* FindCodecWithoutBom(std::u16string_view name) {
  for (const Codec& codec : VectorPathInUse() ? avx2::kCodecsWithoutBom
                                              : portable::kCodecsWithoutBom) {
    if (codec.name == name) return &codec;
  }
  // FindCodec returns this result as its own, so nullptr here means that neither table has the
  // name.
  return nullptr;
}
#endif

}  // namespace textstream::detail
