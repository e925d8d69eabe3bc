// Loading a file, in a charset, for a stream.
#pragma once

#include <filesystem>
#include <variant>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "pipeline/held_text.h"
#include "textstream/status.h"

namespace textstream::detail {

// A big UTF-16 file comes in as its text; anything else is held as read.
using LoadedText = std::variant<TextBuffer, HeldText>;

// Sets `loaded` only if the whole file decodes.
Status LoadText(const std::filesystem::path& path, const Codec& codec,
                LoadedText& loaded);

}  // namespace textstream::detail
