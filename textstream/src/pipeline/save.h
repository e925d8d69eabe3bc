// Saving a text into a file, encoding it in a charset.
#pragma once

#include <filesystem>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "pipeline/held_text.h"
#include "textstream/status.h"

namespace textstream::detail {

// The target appears complete, or not at all and an earlier file stays.
Status SaveText(const std::filesystem::path& path, const Codec& codec,
                const TextBuffer& text);

// The same for a held text, decoded as it is encoded.
Status SaveHeld(const std::filesystem::path& path, const Codec& codec,
                const HeldText& held);

}  // namespace textstream::detail
