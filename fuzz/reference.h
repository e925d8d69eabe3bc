// A second, deliberately plain implementation of what the component must do,
// for the fuzz targets to compare against. The decoders follow the Encoding
// Standard's byte-at-a-time state machines literally, with none of the
// component's fast paths, and read the index files themselves rather than
// the generated tables.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

enum class Charset { kEucJp, kIso2022Jp, kShiftJis, kUtf16Be, kUtf16Le, kUtf8 };
inline constexpr Charset kAllCharsets[] = {
    Charset::kEucJp,   Charset::kIso2022Jp, Charset::kShiftJis,
    Charset::kUtf16Be, Charset::kUtf16Le,   Charset::kUtf8};

// The name the stream knows the charset by.
std::u16string_view Name(Charset charset);

struct Decoded {
  std::u16string text;
  std::optional<std::size_t> error_offset;  // first byte of the bad sequence
};

Decoded Decode(Charset charset, std::string_view bytes);

// Whether saving in `charset` can hold this code point.
bool IsEncodable(Charset charset, char32_t code_point);

// The text a save and a load in `charset` give back: the one-way mappings
// the component documents, applied to `text`.
std::u16string AfterRoundTrip(Charset charset, std::u16string_view text);

// Every code point the index tables map, for generating holdable text.
const std::u32string& IndexCodePoints();

}  // namespace reference
