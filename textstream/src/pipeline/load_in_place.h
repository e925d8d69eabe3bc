// Loading a big UTF-16 file straight into the text's memory.
#pragma once

#include <cstddef>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "files/file_reader.h"
#include "pipeline/parallel.h"

namespace textstream::detail {

// For a codec with an `in_place_mark`: the file is read into the text's
// memory and decoded where it lies (each unit becomes one unit, in place),
// so it is copied once and never passes through a read block. Returns false,
// leaving `text`, when the file is not exactly as it was measured or is
// malformed: it is then read as any other file (held_loader.h), which words
// the error.
bool LoadInPlace(FileReader& file, std::size_t size, const Codec& codec,
                 WorkerPool& pool, TextBuffer& text);

}  // namespace textstream::detail
