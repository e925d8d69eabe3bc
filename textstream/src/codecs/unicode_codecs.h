// The descriptions of UTF-8 and UTF-16, which two tables hold: the charsets
// by name (charsets.cpp) and, with another name and encoder, the ones that
// write no byte-order mark (charsets_without_bom.cpp).
#pragma once

#include <bit>

#include "codecs/codec.h"
#include "codecs/codec_rules.h"
#include "codecs/error_lengths.h"
#include "textstream/charset_names.h"

namespace textstream::detail::TEXTSTREAM_ISA {

inline constexpr Codec kUtf8Codec = {
    .name = kUtf8,
    .decode = DecodeUtf8,
    .make_encoder = MakeUtf8Encoder,
    .cut = {CutAfterLineFeed, MayFollowAnyEnd, CutOutsidePair},
    .bytes_per_unit = 1,
    .in_place_mark = nullptr,
    .as_is_check = nullptr,
    .quick_check = kUtf8QuickCheck,
    .error_length = Utf8ErrorLength};

inline constexpr Codec kUtf16LeCodec = {
    .name = kUtf16Le,
    .decode = others::DecodeUtf16Le,
    .make_encoder = others::MakeUtf16LeEncoder,
    .cut = {others::CutUtf16LeBytes, MayFollowAnyEnd, CutOutsidePair},
    .bytes_per_unit = 2,
    .in_place_mark = others::Utf16LeMark,
    .as_is_check = AsIsCheckIn(std::endian::little),
    .error_length = Utf16LeErrorLength};

inline constexpr Codec kUtf16BeCodec = {
    .name = kUtf16Be,
    .decode = others::DecodeUtf16Be,
    .make_encoder = others::MakeUtf16BeEncoder,
    .cut = {others::CutUtf16BeBytes, MayFollowAnyEnd, CutOutsidePair},
    .bytes_per_unit = 2,
    .in_place_mark = others::Utf16BeMark,
    .as_is_check = AsIsCheckIn(std::endian::big),
    .error_length = Utf16BeErrorLength};

}  // namespace textstream::detail::TEXTSTREAM_ISA
