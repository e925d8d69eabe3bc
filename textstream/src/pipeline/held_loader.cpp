// Each block read is cut into pieces (pieces.h) that are checked side by
// side, each decoded in chunks through a small buffer (chunked_decode.h) that
// is only counted.
#include "pipeline/held_loader.h"

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "pipeline/chunked_decode.h"
#include "pipeline/pieces.h"
#include "pipeline/sliced_read.h"

namespace textstream::detail {
namespace {

// A block is one piece per worker, so each is checked while the read has
// just left it in the cache.
std::size_t ReadBlockBytes() { return WorkerCount() * kMinPieceBytes; }
// For files whose size is not known up front (a pipe, a file in /proc).
constexpr std::size_t kMinBufferBytes = std::size_t{64} << 10;

// Checks the bytes read so far, block by block, as one pass would.
class Checker {
 public:
  Checker(const std::filesystem::path& path, const Codec& codec)
      : path_(path), codec_(codec), chunks_(WorkerCount()) {}

  // Checks bytes[checked, got). A sequence that the end of what was read
  // may have cut short waits for the next call, unless `at_end`.
  Status Check(const unsigned char* bytes, std::size_t got, bool at_end,
               WorkerPool& pool);

  std::size_t units() const { return units_; }

 private:
  Status Malformed(const unsigned char* at, std::size_t available,
                   std::size_t offset) const {
    return MalformedInput(path_, codec_.name, at, available, offset);
  }

  const std::filesystem::path& path_;
  const Codec& codec_;
  std::vector<TextBuffer> chunks_;  // one per piece of a block
  DecodeState state_;               // where the checked bytes ended
  std::size_t checked_ = 0;
  std::size_t units_ = 0;
};

Status Checker::Check(const unsigned char* bytes, std::size_t got, bool at_end,
                      WorkerPool& pool) {
  const unsigned char* const block = bytes + checked_;
  const std::size_t size = got - checked_;
  if (size == 0) return Status::Ok();
  const std::vector<std::size_t> starts = ByteCuts(codec_, block, size);
  auto piece_end = [&](std::size_t k) {
    return k + 1 < starts.size() ? starts[k + 1] : size;
  };
  std::vector<ChunkedDecodeResult> results(starts.size());
  std::vector<DecodeState> states(starts.size(),
                                  DecodeState{.at_start = false});
  states[0] = state_;
  // Made room in here rather than on the workers, whose first allocation
  // would each give them a heap of their own (64 MiB of address space).
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (chunks_[k].size() < kChunkBytes) chunks_[k].resize(kChunkBytes);
  }
  pool.Run(starts.size(), [&](std::size_t k) {
    results[k] = DecodeInChunks(
        codec_.decode, block + starts[k], piece_end(k) - starts[k], states[k],
        chunks_[k], [](const char16_t*, std::size_t) { return true; },
        codec_.quick_check);
  });

  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (k > 0 && !codec_.cut.may_follow(states[k - 1])) {
      return Malformed(block + starts[k], size - starts[k],
                       checked_ + starts[k]);
    }
    units_ += results[k].units;
    if (!results[k].error_offset) continue;
    const std::size_t at = starts[k] + *results[k].error_offset;
    const bool maybe_cut_short =
        k + 1 == starts.size() && !at_end && size - at < kMaxSequenceBytes;
    if (!maybe_cut_short)
      return Malformed(block + at, size - at, checked_ + at);
    state_ = states[k];
    checked_ += at;
    return Status::Ok();
  }
  state_ = states.back();
  checked_ += size;
  return Status::Ok();
}

// Reads what follows `got` into `bytes`, at most a block.
Status ReadBlock(FileReader& file, WorkerPool& pool, ByteBuffer& bytes,
                 std::size_t& got, bool& at_end) {
  // A file that grew since it was measured, or a pipe: room for as much
  // again as was read.
  if (got == bytes.size()) bytes.resize(std::max(2 * got, kMinBufferBytes));
  const std::size_t want = std::min(bytes.size() - got, ReadBlockBytes());
  if (file.positional()) {
    const SlicedRead read =
        ReadInSlices(file, pool, got, bytes.data() + got, want);
    got += read.got;
    at_end = read.at_end;
    return read.status;
  }
  std::size_t read = 0;
  PrefaultFreeSpace(bytes.data() + got, bytes.data() + got + want);
  Status status = file.Read(bytes.data() + got, want, read);
  got += read;
  at_end = read < want;
  return status;
}

}  // namespace

Status LoadHeld(const std::filesystem::path& path, const Codec& codec,
                FileReader& file, std::size_t size_hint, WorkerPool& pool,
                HeldText& held) {
  // One more than the size, so that a file that keeps its size is known to
  // be at its end when the last block comes up short.
  ByteBuffer bytes(std::max(size_hint + 1, kMinBufferBytes));
  std::size_t got = 0;
  Checker checker(path, codec);
  for (bool at_end = false; !at_end;) {
    if (Status read = ReadBlock(file, pool, bytes, got, at_end); !read.ok())
      return read;
    if (Status checked = checker.Check(bytes.data(), got, at_end, pool);
        !checked.ok())
      return checked;
  }
  bytes.resize(got);
  held.bytes = std::move(bytes);
  held.codec = &codec;
  held.units = checker.units();
  return Status::Ok();
}

}  // namespace textstream::detail
