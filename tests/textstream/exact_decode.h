// One decode call of a codec's build, as the tests that hold each build to
// the reference model make it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"

namespace textstream_test {

struct DecodeOutcome {
  std::u16string text;  // up to the error
  std::optional<std::size_t> error_offset;
};

// Decodes into a buffer of exactly the size the decoder may use, so that a
// step writing past it shows under the sanitizers.
inline DecodeOutcome Decode(const textstream::detail::Codec& codec,
                            std::string_view bytes) {
  std::vector<char16_t> out(bytes.size() + (bytes.empty() ? 1 : 0));
  textstream::detail::DecodeState state;
  const auto result =
      codec.decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size(), out.data(), state);
  return {std::u16string(out.data(), result.units), result.error_offset};
}

}  // namespace textstream_test
