// A held text is decoded whole only when its characters are asked for, in
// pieces side by side (pieces.h), each where its bytes start in the text
// scaled by the fewest bytes a unit takes, so the pieces never overlap; they
// are closed up afterwards.
#include "pipeline/held_text.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "pipeline/parallel.h"
#include "pipeline/pieces.h"

namespace textstream::detail {

TextBuffer DecodeHeld(const HeldText& held) {
  const Codec& codec = *held.codec;
  const std::size_t per_unit = codec.bytes_per_unit;
  const unsigned char* const bytes = held.bytes.data();
  const std::size_t size = held.bytes.size();
  TextBuffer text(size / per_unit + 1);
  const std::vector<std::size_t> starts = ByteCuts(codec, bytes, size);
  std::vector<DecodeResult> results(starts.size());
  std::vector<DecodeState> states(starts.size(),
                                  DecodeState{.at_start = false});
  states[0] = DecodeState{};
  WorkerPool pool;
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    char16_t* const out = text.data() + starts[k] / per_unit;
    PrefaultFreeSpace(out, text.data() + end / per_unit);
    results[k] =
        codec.decode(bytes + starts[k], end - starts[k], out, states[k]);
  });

  std::size_t units = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The bytes were checked when loaded and are never changed.
    if (results[k].error_offset ||
        (k > 0 && !codec.cut.may_follow(states[k - 1])))
      throw std::logic_error("A loaded text no longer decodes.");
    char16_t* const piece = text.data() + starts[k] / per_unit;
    if (results[k].units != 0 && piece != text.data() + units)
      std::memmove(text.data() + units, piece,
                   results[k].units * sizeof(char16_t));
    units += results[k].units;
  }
  text.resize(units);
  return text;
}

}  // namespace textstream::detail
