// What is the same for every file of a run: the charsets it is read and
// saved in, the component's options, and where each converted file goes.
#pragma once

#include <string_view>

#include "textstream/conversion.h"

namespace textconv {

// Where each converted file goes.
enum class Destination {
  kOutput,     // one after another to -o or standard output
  kInPlace,    // each file replaced by its conversion (nkf --in-place)
  kOverwrite,  // the same, keeping the file's modification time
};

// What a conversion reads each file in.
struct InputCharset {
  bool automatic = false;       // -f auto: found from each file's bytes
  bool unmarked_utf16 = false;  // -f utf-16: the order a byte-order mark says
  std::u16string_view charset;  // otherwise
};

struct FilePlan {
  InputCharset from;
  std::u16string_view to;
  textstream::ConversionOptions options;
  Destination destination = Destination::kOutput;
};

}  // namespace textconv
