// What each charset module provides: a decoder for whole files and a chunked
// encoder. Both work on raw buffers whose capacity the caller guarantees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/isa.h"

namespace textstream::detail {

struct DecodeResult {
  std::size_t units = 0;                    // code units written
  std::optional<std::size_t> error_offset;  // first byte of a malformed run
};

// What a decoder carries from one chunk of a file to the next.
struct DecodeState {
  bool at_start = true;  // a byte-order mark is skipped only here
  // What a stateful charset carries, in that charset's own terms; zero at
  // the start of a file.
  std::uint32_t carried = 0;
};

// The longest sequence any charset uses (a UTF-16 surrogate pair, a UTF-8
// four-byte form); a chunk that stops within this of its end may only be cut
// short, so the caller retries it with the bytes that follow.
inline constexpr std::size_t kMaxSequenceBytes = 4;

// Decodes `in` into `out`, which holds at least `in_size` units (no charset
// makes more units than bytes); the vector steps store whole vectors
// anywhere in that room, past the units they keep. A leading byte-order
// mark of the charset's own form is skipped. Stops at the first malformed
// sequence, with `state` as it was before that sequence.
using DecodeFn = DecodeResult (*)(const unsigned char* in, std::size_t in_size,
                                  char16_t* out, DecodeState& state);

struct Unencodable {
  std::size_t index;    // of the character's first code unit in the chunk
  char32_t code_point;  // a lone surrogate is reported as itself
  // The charset's error names U+FFFD rather than the character, and so does
  // an HTML reference: ISO-2022-JP's shift and escape controls, which a
  // reference read back would otherwise bring into the text again.
  bool named_as_replacement = false;
};

// Encoders keep state between chunks (ISO-2022-JP's shift state). A chunk
// never ends between the two halves of a surrogate pair, except at the end of
// the text, where a dangling high surrogate is unencodable.
class Encoder {
 public:
  // Worst case over all charsets: ISO-2022-JP's escape plus two bytes.
  static constexpr std::size_t kMaxBytesPerUnit = 5;
  static constexpr std::size_t kMaxPrefixBytes = 3;  // byte-order mark
  // A held katakana and the return to ASCII.
  static constexpr std::size_t kMaxFinishBytes = 5;

  virtual ~Encoder() = default;
  // Bytes written before the text (a byte-order mark).
  virtual std::size_t Prefix(unsigned char* /*out*/) { return 0; }
  // Encodes `chunk` at `out`, advancing it; `out` has room for
  // kMaxBytesPerUnit bytes per unit of `chunk` (and kMaxFinishBytes), in
  // which the vector steps store whole vectors past the bytes they keep. On
  // failure `out` is left where it got to and the offending character is
  // returned.
  virtual std::optional<Unencodable> Encode(std::u16string_view chunk,
                                            unsigned char*& out) = 0;
  // Bytes written after the last chunk.
  virtual std::size_t Finish(unsigned char* /*out*/) { return 0; }
  // Where a text ends but the encoder's state goes on into another joined
  // after it: the character held back to see whether the next joins it
  // (at most kMaxFinishBytes). Finish writes it too.
  virtual std::size_t Release(unsigned char* /*out*/) { return 0; }
  // From now on a halfwidth katakana that the charset writes fullwidth is
  // joined with the halfwidth sound mark after it, as nkf writes them (ｶﾞ as
  // ガ), rather than written one for one; a charset that holds halfwidth
  // katakana has nothing to join.
  virtual void JoinSoundMarks() {}
  // Whether the next chunk would be encoded as by a new encoder. Only a
  // stateful charset can say no; the parallel saver then redoes the next
  // piece with this encoder.
  virtual bool InInitialState() const { return true; }
  // The encoder's state as a caller carries it from one text to the next
  // joined after it (0 the first), and going on from such a state; false
  // for a state the charset does not have.
  virtual std::uint32_t State() const { return 0; }
  virtual bool GoOnFrom(std::uint32_t state) { return state == 0; }
};

// Where a charset lets its bytes and its text be cut into pieces that are
// decoded or encoded side by side, giving the same result and the same first
// error as working through them whole.
struct CutRules {
  // The first place in [from, limit) where `bytes` may be cut, if any.
  std::optional<std::size_t> (*bytes)(const unsigned char* bytes,
                                      std::size_t from, std::size_t limit);
  // Whether a piece decoded from a new state may follow one that ended in
  // `end`; when not, the whole fails where the later piece starts.
  bool (*may_follow)(const DecodeState& end);
  // Whether a text may be cut right after the unit `before`. A stateful
  // encoder may still go on in a set other than its first; the saver asks it
  // (InInitialState) and redoes the next piece when so.
  bool (*text_after)(char16_t before);
};

// For UTF-16, whose every two bytes make one unit, so a file can be decoded
// where it lies in the text's memory: how many bytes of `head` are the
// charset's byte-order mark.
using InPlaceMarkFn = std::size_t (*)(const unsigned char* head,
                                      std::size_t size);

// For the charset whose bytes are a text's memory as it stands (UTF-16 in
// the machine's byte order), so that a text is written from it: the first
// character of `text` the charset cannot hold, found without encoding.
using AsIsCheckFn = std::optional<Unencodable> (*)(std::u16string_view text);

// For a charset whose bytes can be told to decode much faster than they are
// decoded: how many of the first bytes of `in` (a prefix that ends between
// characters) certainly decode from `state`, adding the units they decode
// to to `units`; 0 when it cannot tell, and the bytes are decoded to find
// out. Leaves `state` as decoding the prefix would, apart from `at_start`.
using QuickCheckFn = std::size_t (*)(const unsigned char* in, std::size_t size,
                                     DecodeState& state, std::size_t& units);

// How many of the `available` bytes at a malformed sequence one error takes,
// as the Encoding Standard's decoder goes on past it (error_lengths.h);
// `state` becomes the state decoding goes on from.
using ErrorLengthFn = std::size_t (*)(const unsigned char* at,
                                      std::size_t available,
                                      DecodeState& state);

struct Codec {
  std::u16string_view name;
  DecodeFn decode;
  std::unique_ptr<Encoder> (*make_encoder)();
  CutRules cut;
  // The fewest bytes that make one unit: n bytes decode to at most
  // n / bytes_per_unit units.
  std::size_t bytes_per_unit;
  InPlaceMarkFn in_place_mark;         // nullptr unless the charset is UTF-16
  AsIsCheckFn as_is_check;             // nullptr unless saved from memory as is
  QuickCheckFn quick_check = nullptr;  // checked by decoding unless set
  ErrorLengthFn error_length;
};

inline constexpr std::size_t kCodecCount = 7;

// nullptr for an unknown name. The codec is of the build IsaInUse()
// chooses.
const Codec* FindCodec(std::u16string_view name);

// Implemented by one module per charset, in each build (isa.h).
namespace portable {
#include "codecs/entry_points.inc"
}  // namespace portable
namespace avx2 {
#include "codecs/entry_points.inc"
}  // namespace avx2
namespace avx512 {
#include "codecs/entry_points.inc"
}  // namespace avx512

}  // namespace textstream::detail
