// Big texts are loaded and saved a block at a time, and each block is cut
// into pieces that are decoded or encoded side by side. The cuts fall where
// the charset lets the pieces be processed independently, so the result, and
// the first error reported, are exactly those of working through the text
// from the start.
#include "transcode.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "file_io.h"
#include "messages.h"
#include "parallel.h"

namespace textstream::detail {
namespace {

constexpr std::size_t kMinPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kMinPieceUnits = std::size_t{512} << 10;
// A block is one piece per worker: on few cores it then stays in the cache
// between being read and being decoded (or encoded and written), and little
// fresh memory is touched for it.
std::size_t ReadBlockBytes() { return WorkerCount() * kMinPieceBytes; }
std::size_t SaveBlockUnits() { return WorkerCount() * kMinPieceUnits; }
// For files whose size is not known up front (a pipe, a file in /proc).
constexpr std::size_t kMinReadBlockBytes = std::size_t{64} << 10;
// How far past its ideal place a cut may move; beyond that the pieces on
// either side are simply processed as one.
constexpr std::size_t kCutSearchWindow = std::size_t{256} << 10;

std::size_t PieceCount(std::size_t size, std::size_t min_piece) {
  return std::clamp<std::size_t>(size / min_piece, 1, WorkerCount());
}

// Makes the kernel map the pages of [from, to) now, on this thread, in one
// call rather than one fault per page (several times cheaper), and for a
// big text side by side on every worker. Only pages that start in the range
// are asked for: the range is free space, but the page it starts in may hold
// text already.
template <typename T>
void PrefaultFreeSpace(T* from, T* to) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first =
      (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(to) + kPage - 1) & ~(kPage - 1);
  if (first >= end) return;
  if (::madvise(reinterpret_cast<void*>(first), end - first,
                MADV_POPULATE_WRITE) == 0)
    return;
  // An older kernel: touch each page.
  for (std::uintptr_t at = first; at < reinterpret_cast<std::uintptr_t>(to);
       at += kPage) {
    *reinterpret_cast<volatile unsigned char*>(at) = 0;
  }
}

// The first place at or after `from` where the bytes may be cut, or `size`.
std::size_t ByteCut(const unsigned char* bytes, std::size_t size,
                    std::size_t from, const Codec& codec) {
  const std::size_t limit = std::min(size, from + kCutSearchWindow);
  return codec.cut.bytes(bytes, from, limit).value_or(size);
}

// Piece starts, first 0, ascending; the last piece runs to `size`.
template <typename CutAt>
std::vector<std::size_t> Cuts(std::size_t size, std::size_t pieces,
                              CutAt cut_at) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t cut =
        cut_at(std::max(size / pieces * k, starts.back() + 1));
    if (cut > starts.back() && cut < size) starts.push_back(cut);
  }
  return starts;
}

Status Malformed(const std::filesystem::path& path, const Codec& codec,
                 const unsigned char* at, std::size_t available,
                 std::size_t offset) {
  return Status::Failure(
      StatusCode::kMalformedInput,
      MalformedInputMessage(path, codec.name, at, available, offset));
}

// A big UTF-16 file is read straight into the text's memory and decoded
// where it lies (each unit becomes one unit, in place), so it is copied once
// and never passes through a read block. Returns false, leaving `text`, when
// the file is not exactly as it was measured or is malformed: the block by
// block loader then reads it again and words the error.
bool LoadInPlace(FileReader& file, std::size_t size, const Codec& codec,
                 WorkerPool& pool, TextBuffer& text) {
  unsigned char head[2];
  std::size_t got = 0;
  if (!file.ReadAt(0, head, 2, got).ok()) return false;
  const std::size_t offset = codec.in_place_mark(head, got);
  const std::size_t bytes = size - offset;
  if (bytes % 2 != 0) return false;

  TextBuffer loaded(bytes / 2);
  auto* const raw = reinterpret_cast<unsigned char*>(loaded.data());
  const std::size_t slices = PieceCount(bytes, kMinPieceBytes);
  const std::size_t slice = bytes / slices;
  std::vector<char> complete(slices, 0);
  pool.Run(slices, [&](std::size_t k) {
    const std::size_t begin = k * slice;
    const std::size_t length = k + 1 < slices ? slice : bytes - begin;
    std::size_t read = 0;
    complete[k] = file.ReadAt(offset + begin, raw + begin, length, read).ok() &&
                  read == length;
  });
  unsigned char beyond;
  if (std::count(complete.begin(), complete.end(), 0) != 0 ||
      !file.ReadAt(size, &beyond, 1, got).ok() || got != 0) {
    return false;
  }

  const std::vector<std::size_t> starts =
      Cuts(bytes, PieceCount(bytes, kMinPieceBytes),
           [&](std::size_t from) { return ByteCut(raw, bytes, from, codec); });
  std::vector<char> decoded(starts.size(), 0);
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes;
    DecodeState state{.at_start = false};
    decoded[k] =
        !codec
             .decode(raw + starts[k], end - starts[k],
                     reinterpret_cast<char16_t*>(raw + starts[k]), state)
             .error_offset;
  });
  if (std::count(decoded.begin(), decoded.end(), 0) != 0) return false;
  text.swap(loaded);
  return true;
}

}  // namespace

namespace {

// A block read from the file, with room in front for the few bytes of a
// sequence the previous block cut short.
struct ReadBlock {
  static constexpr std::size_t kHeadroom = kMaxSequenceBytes;
  explicit ReadBlock(std::size_t capacity) : bytes(kHeadroom + capacity) {}

  ByteBuffer bytes;
  std::size_t got = 0;
  bool at_end = false;  // nothing follows in the file
  Status status = Status::Ok();

  unsigned char* body() { return bytes.data() + kHeadroom; }
};

// Reads a file a block at a time. A regular file is read by all the workers
// at once, each a slice of the block from its place in the file, which
// copies it several times faster than one thread can. Anything else (a pipe)
// is read in order, the next block on another thread while the current one
// decodes. A file smaller than a block is read into one sized to it.
class BlockReader {
 public:
  BlockReader(FileReader& file, std::size_t size_hint, WorkerPool& pool)
      // One more than the size, so that a file that keeps its size is known
      // to be at its end after the first read.
      : file_(file),
        pool_(pool),
        capacity_(
            std::clamp(size_hint + 1, kMinReadBlockBytes, ReadBlockBytes())) {
    blocks_.emplace_back(capacity_);
    if (!file_.positional()) {
      blocks_.emplace_back(capacity_);
      StartInOrder(blocks_[0]);
    }
  }
  ~BlockReader() { pending_.Join(); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block. Its memory is reused by the next call.
  ReadBlock& Take() {
    if (file_.positional()) return ReadSlices(blocks_[0]);
    pending_.Join();
    ReadBlock& ready = blocks_[current_];
    current_ ^= 1;
    if (ready.status.ok() && !ready.at_end) StartInOrder(blocks_[current_]);
    return ready;
  }

 private:
  ReadBlock& ReadSlices(ReadBlock& block) {
    const std::size_t count = PieceCount(capacity_, kMinPieceBytes);
    const std::size_t slice = capacity_ / count;
    auto slice_size = [&](std::size_t k) {
      return k + 1 < count ? slice : capacity_ - k * slice;
    };
    std::vector<std::size_t> got(count);
    std::vector<Status> status(count, Status::Ok());
    pool_.Run(count, [&](std::size_t k) {
      status[k] = file_.ReadAt(offset_ + k * slice, block.body() + k * slice,
                               slice_size(k), got[k]);
    });
    // The block is what was read without a gap: a slice that came up short
    // ends it, and the file ends there unless a later slice found bytes
    // (it grew while being read).
    block.got = 0;
    block.at_end = false;
    block.status = Status::Ok();
    for (std::size_t k = 0; k < count; ++k) {
      if (!status[k].ok()) {
        block.status = status[k];
        return block;
      }
      block.got += got[k];
      if (got[k] == slice_size(k)) continue;
      block.at_end = true;
      for (std::size_t later = k + 1; later < count; ++later) {
        if (got[later] != 0) block.at_end = false;
      }
      break;
    }
    offset_ += block.got;
    return block;
  }

  void StartInOrder(ReadBlock& block) {
    auto read = [this, &block] {
      block.status = file_.Read(block.body(), capacity_, block.got);
      block.at_end = block.got < capacity_;
    };
    if (capacity_ < ReadBlockBytes()) {
      read();
    } else {
      pending_.Run(read);
    }
  }

  FileReader& file_;
  WorkerPool& pool_;
  const std::size_t capacity_;
  std::vector<ReadBlock> blocks_;
  int current_ = 0;
  std::uint64_t offset_ = 0;  // of the next block, when read by slices
  Background pending_;
};

}  // namespace

Status LoadText(const std::filesystem::path& path, const Codec& codec,
                TextBuffer& text) {
  FileReader file;
  std::size_t size_hint = 0;
  if (Status opened = file.Open(path, size_hint); !opened.ok()) return opened;
  WorkerPool pool;
  if (codec.in_place_mark != nullptr && file.positional() &&
      size_hint >= 2 * kMinPieceBytes &&
      LoadInPlace(file, size_hint, codec, pool, text)) {
    return Status::Ok();
  }

  // No charset makes more characters than bytes, so a text sized to the file
  // grows only if the file does while it is read.
  const std::size_t per_unit = codec.bytes_per_unit;
  TextBuffer loaded(size_hint / per_unit + 1);
  BlockReader reader(file, size_hint, pool);
  DecodeState state;
  std::size_t units = 0;
  std::size_t block_offset = 0;  // in the file, of the block's first byte
  unsigned char carry[kMaxSequenceBytes];
  std::size_t carried = 0;  // bytes of a sequence cut by the last block
  for (bool at_end = false; !at_end;) {
    ReadBlock& read = reader.Take();
    if (!read.status.ok()) return read.status;
    at_end = read.at_end;
    unsigned char* const block = read.body() - carried;
    std::memcpy(block, carry, carried);
    const std::size_t size = carried + read.got;
    const std::size_t room = size / per_unit + 1;
    if (units + room > loaded.size())
      loaded.resize(std::max(units + room, loaded.size() * 2));

    // Piece k decodes to where its bytes start, relative to the block's
    // output and scaled by the fewest bytes a unit takes, so the pieces never
    // overlap; they are closed up afterwards.
    const std::vector<std::size_t> starts = Cuts(
        size, PieceCount(size, kMinPieceBytes),
        [&](std::size_t from) { return ByteCut(block, size, from, codec); });
    char16_t* const block_out = loaded.data() + units;
    std::vector<DecodeResult> results(starts.size());
    std::vector<DecodeState> states(starts.size(),
                                    DecodeState{.at_start = false});
    states[0] = state;
    pool.Run(starts.size(), [&](std::size_t k) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
      char16_t* const out = block_out + starts[k] / per_unit;
      PrefaultFreeSpace(out, block_out + end / per_unit);
      results[k] =
          codec.decode(block + starts[k], end - starts[k], out, states[k]);
    });

    carried = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (k > 0 && !codec.cut.may_follow(states[k - 1])) {
        return Malformed(path, codec, block + starts[k], size - starts[k],
                         block_offset + starts[k]);
      }
      // An empty file leaves `loaded` without storage to point at.
      char16_t* const piece_out = block_out + starts[k] / per_unit;
      if (results[k].units != 0 && piece_out != loaded.data() + units) {
        std::memmove(loaded.data() + units, piece_out,
                     results[k].units * sizeof(char16_t));
      }
      units += results[k].units;
      if (!results[k].error_offset) continue;
      const std::size_t at = starts[k] + *results[k].error_offset;
      const bool maybe_cut_short =
          k + 1 == starts.size() && !at_end && size - at < kMaxSequenceBytes;
      if (!maybe_cut_short) {
        return Malformed(path, codec, block + at, size - at, block_offset + at);
      }
      carried = size - at;
      std::memcpy(carry, block + at, carried);
    }
    state = states.back();
    state.at_start = false;
    block_offset += size - carried;
  }
  loaded.resize(units);
  text.swap(loaded);
  return Status::Ok();
}

namespace {

// The first place at or after `from` where the text may be cut, or `size`.
std::size_t TextCut(const TextBuffer& text, std::size_t size, std::size_t from,
                    const Codec& codec) {
  const std::size_t limit = std::min(size, from + kCutSearchWindow);
  for (std::size_t at = std::max<std::size_t>(from, 1); at < limit; ++at) {
    if (codec.cut.text_after(text[at - 1])) return at;
  }
  return size;
}

struct EncodedPiece {
  ByteBuffer bytes;
  std::size_t size = 0;
  std::optional<Unencodable> failure;
};

void EncodePiece(Encoder& encoder, std::u16string_view piece,
                 EncodedPiece& out) {
  const std::size_t bound =
      Encoder::kMaxBytesPerUnit * piece.size() + Encoder::kMaxFinishBytes;
  if (out.bytes.size() < bound) out.bytes.resize(bound);
  unsigned char* end = out.bytes.data();
  out.failure = encoder.Encode(piece, end);
  out.size = static_cast<std::size_t>(end - out.bytes.data());
}

}  // namespace

namespace {

// The encoded pieces of one block, in order.
struct EncodedBlock {
  std::vector<EncodedPiece> pieces = std::vector<EncodedPiece>(WorkerCount());
  std::size_t count = 0;
};

// Writes one block on another thread while the next one is encoded; a text
// of one block is written on the caller's thread.
class BlockWriter {
 public:
  BlockWriter(AtomicFileWriter& file, bool overlap)
      : file_(file), overlap_(overlap) {}
  ~BlockWriter() { pending_.Join(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The block being filled; the other one may still be on its way out.
  EncodedBlock& Filling() { return blocks_[filling_]; }

  // Waits for the previous block, then starts writing the filled one.
  Status Send() {
    if (Status previous = Wait(); !previous.ok()) return previous;
    EncodedBlock& block = blocks_[filling_];
    filling_ ^= 1;
    auto write = [this, &block] {
      for (std::size_t k = 0; k < block.count && status_.ok(); ++k) {
        status_ =
            file_.Write(block.pieces[k].bytes.data(), block.pieces[k].size);
      }
    };
    if (overlap_) {
      pending_.Run(write);
      return Status::Ok();
    }
    write();
    return status_;
  }

  Status Wait() {
    pending_.Join();
    return status_;
  }

 private:
  AtomicFileWriter& file_;
  const bool overlap_;
  EncodedBlock blocks_[2];
  int filling_ = 0;
  Background pending_;
  Status status_ = Status::Ok();
};

}  // namespace

namespace {

// A big text saved in a charset whose bytes are its memory as it stands is
// written from that memory, once checked, instead of being copied through
// encoded blocks.
Status SaveAsIs(AtomicFileWriter& file, const Codec& codec,
                const TextBuffer& text) {
  const std::u16string_view whole(text.data(), text.size());
  const std::vector<std::size_t> starts =
      Cuts(text.size(), PieceCount(text.size(), kMinPieceUnits),
           [&](std::size_t from) {
             return TextCut(text, text.size(), from, codec);
           });
  std::vector<std::optional<Unencodable>> failures(starts.size());
  WorkerPool pool;
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end =
        k + 1 < starts.size() ? starts[k + 1] : whole.size();
    failures[k] = codec.as_is_check(whole.substr(starts[k], end - starts[k]));
  });
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (const auto& failed = failures[k]) {
      return Status::Failure(
          StatusCode::kUnrepresentable,
          UnrepresentableMessage(whole, starts[k] + failed->index,
                                 failed->code_point, codec.name));
    }
  }

  std::unique_ptr<Encoder> encoder = codec.make_encoder();
  unsigned char bom[Encoder::kMaxPrefixBytes];
  if (Status put = file.Write(bom, encoder->Prefix(bom)); !put.ok()) return put;
  if (Status put =
          file.Write(reinterpret_cast<const unsigned char*>(text.data()),
                     text.size() * sizeof(char16_t));
      !put.ok())
    return put;
  return file.Commit();
}

}  // namespace

Status SaveText(const std::filesystem::path& path, const Codec& codec,
                const TextBuffer& text) {
  AtomicFileWriter file(path);
  if (Status begun = file.Begin(); !begun.ok()) return begun;
  if (codec.as_is_check != nullptr && text.size() > SaveBlockUnits())
    return SaveAsIs(file, codec, text);

  std::unique_ptr<Encoder> encoder = codec.make_encoder();
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = file.Write(edge, encoder->Prefix(edge)); !put.ok())
    return put;

  const std::u16string_view whole(text.data(), text.size());
  WorkerPool pool;
  BlockWriter writer(file, text.size() > SaveBlockUnits());
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = std::min(text.size(), begin + SaveBlockUnits());
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
      --end;

    const std::vector<std::size_t> starts =
        Cuts(end - begin, PieceCount(end - begin, kMinPieceUnits),
             [&](std::size_t from) {
               return TextCut(text, end, begin + from, codec) - begin;
             });
    auto piece_text = [&](std::size_t k) {
      const std::size_t piece_end =
          k + 1 < starts.size() ? begin + starts[k + 1] : end;
      return whole.substr(begin + starts[k], piece_end - (begin + starts[k]));
    };
    std::vector<std::unique_ptr<Encoder>> encoders(starts.size());
    encoders[0] = std::move(encoder);
    for (std::size_t k = 1; k < starts.size(); ++k)
      encoders[k] = codec.make_encoder();
    EncodedBlock& block = writer.Filling();
    block.count = starts.size();
    pool.Run(starts.size(), [&](std::size_t k) {
      EncodePiece(*encoders[k], piece_text(k), block.pieces[k]);
    });

    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (k > 0 && !encoders[k - 1]->InInitialState()) {
        encoders[k] = std::move(encoders[k - 1]);
        EncodePiece(*encoders[k], piece_text(k), block.pieces[k]);
      }
      if (const auto& failed = block.pieces[k].failure) {
        return Status::Failure(
            StatusCode::kUnrepresentable,
            UnrepresentableMessage(whole, begin + starts[k] + failed->index,
                                   failed->code_point, codec.name));
      }
    }
    if (Status sent = writer.Send(); !sent.ok()) return sent;
    encoder = std::move(encoders.back());
    begin = end;
  }
  if (Status written = writer.Wait(); !written.ok()) return written;
  if (Status put = file.Write(edge, encoder->Finish(edge)); !put.ok())
    return put;
  return file.Commit();
}

}  // namespace textstream::detail
