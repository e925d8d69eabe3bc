// Loading a file into a text, decoding it in a charset.
#pragma once

#include <filesystem>

#include "buffer.h"
#include "codec.h"
#include "textstream/status.h"

namespace textstream::detail {

// Replaces `text` only if the whole file decodes.
Status LoadText(const std::filesystem::path& path, const Codec& codec,
                TextBuffer& text);

}  // namespace textstream::detail
