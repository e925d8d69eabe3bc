// A big UTF-16 file is read straight into a text (load_in_place.h), since its
// bytes are nearly its text already; any other file is read and checked as
// it stands (held_loader.h).
#include "pipeline/load.h"

#include "pipeline/held_loader.h"
#include "pipeline/load_in_place.h"
#include "pipeline/parallel.h"
#include "pipeline/pieces.h"

namespace textstream::detail {

Status LoadText(const std::filesystem::path& path, const Codec& codec,
                LoadedText& loaded) {
  FileReader file;
  std::size_t size_hint = 0;
  if (Status opened = file.Open(path, size_hint); !opened.ok()) return opened;
  WorkerPool pool;
  if (codec.in_place_mark != nullptr && file.positional() &&
      size_hint >= 2 * kMinPieceBytes) {
    TextBuffer text;
    if (LoadInPlace(file, size_hint, codec, pool, text)) {
      if (Status same = file.CheckUnchanged(); !same.ok()) return same;
      loaded = std::move(text);
      return Status::Ok();
    }
  }
  HeldText held;
  if (Status read = LoadHeld(path, codec, file, size_hint, pool, held);
      !read.ok())
    return read;
  if (Status same = file.CheckUnchanged(); !same.ok()) return same;
  loaded = std::move(held);
  return Status::Ok();
}

}  // namespace textstream::detail
