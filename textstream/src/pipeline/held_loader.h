// Reading a file into a held text (held_text.h), checking it as it comes.
#pragma once

#include <cstddef>
#include <filesystem>

#include "codecs/codec.h"
#include "files/file_reader.h"
#include "pipeline/held_text.h"
#include "pipeline/parallel.h"
#include "textstream/status.h"

namespace textstream::detail {

// Reads the whole file, a block at a time, and checks each block decodes
// while it is still in the cache; the first malformed sequence fails the
// load with its place in the file. `size_hint` is the size when opened.
Status LoadHeld(const std::filesystem::path& path, const Codec& codec,
                FileReader& file, std::size_t size_hint, WorkerPool& pool,
                HeldText& held);

}  // namespace textstream::detail
