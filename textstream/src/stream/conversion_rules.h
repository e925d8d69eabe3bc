// What a conversion's options make of its charsets, shared by the
// conversion of files (convert.cpp) and of bytes in memory (memory.cpp).
#pragma once

#include <string_view>

#include "codecs/codec.h"
#include "pipeline/piece_writer.h"
#include "text/text_stage.h"
#include "textstream/conversion.h"
#include "textstream/status.h"

namespace textstream::detail {

// The codec that writes `charset` with or without a byte-order mark.
const Codec* TargetCodec(std::u16string_view charset, ByteOrderMark mark);

Status UnknownCharset(std::u16string_view name);

// The rules of a conversion into `to`: what stands for a lost character or
// a malformed sequence is U+FFFD where the target holds it, else "?", unless
// the caller chose another, which the target must hold.
Status MakeRules(const ConversionOptions& options, const Codec& to,
                 ConversionRules& rules);

// What the options change in the text between decoding and encoding into
// `to`: normalization, kana widths, encoded words, numeric references.
TextChanges ChangesOf(const ConversionOptions& options, const Codec& to);

}  // namespace textstream::detail
