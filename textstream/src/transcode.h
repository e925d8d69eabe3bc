// Loading a file into a text and saving a text into a file, in a charset.
#pragma once

#include <filesystem>

#include "buffer.h"
#include "codec.h"
#include "textstream/status.h"

namespace textstream::detail {

// Replaces `text` only if the whole file decodes.
Status LoadText(const std::filesystem::path& path, const Codec& codec,
                TextBuffer& text);

// The target appears complete, or not at all and an earlier file stays.
Status SaveText(const std::filesystem::path& path, const Codec& codec,
                const TextBuffer& text);

}  // namespace textstream::detail
