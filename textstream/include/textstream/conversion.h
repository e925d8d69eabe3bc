// A conversion from one file or descriptor to another in one pass, in memory
// bounded whatever the input's size or kind: read, checked, transcoded and
// written block by block, pipelined on the usable cores, each byte decoded
// once. Strict by default, with the same words as a load and save would give.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textstream/export.h"
#include "textstream/status.h"

namespace textstream {

namespace detail {
class FileWriter;
}

// kHtml: &#NNNNN;. kTranslit: the closest look-alike in ASCII (é: e, ß: ss,
// Æ: AE, –: -, ①: 1), else the replacement.
enum class Unmappable { kFail, kSkip, kReplace, kHtml, kTranslit };
enum class Malformed { kFail, kSkip, kReplace };
enum class LineEnds { kKeep, kLf, kCrLf };  // lone CR counts as a line end
enum class ByteOrderMark { kAsCharsetSaves, kWith, kWithout };
enum class Normalization { kNone, kNfc, kNfkc };  // Unicode's forms
enum class KanaCase { kKeep, kHiragana, kKatakana };

struct ConversionSource {
  std::u16string path;     // named in messages; opened unless descriptor >= 0
  int descriptor = -1;     // read from its current place to its end
  std::u16string charset;  // a component charset name ("shift_jis", ...)
  // Bytes already taken from the source (a detection prefix); they come
  // first, and offsets in messages count them. A descriptor is then read on
  // from where it stands; a regular file by path from after them; anything
  // else by path (a FIFO, a device) from where it stands once opened.
  std::string_view already_read;
};

struct ConversionTarget {
  std::u16string path;  // a regular file is replaced atomically; a device,
                        // FIFO or pipe gets the bytes
  int descriptor = -1;  // written through when >= 0 (standard output)
  std::u16string charset;
  // For texts converted one by one and joined in one file: the state the
  // one before left the charset in (its report's `end_state`), which this
  // one goes on from; and whether another follows, so that this one ends in
  // the state its text leaves rather than going back to the first (as
  // ISO-2022-JP's closing ESC ( B does). The joined bytes are then those of
  // one conversion of the joined texts, with no escape straight after
  // another. Only ISO-2022-JP has states other than the first, 0.
  std::uint32_t start_state = 0;
  bool followed = false;
};

struct ConversionOptions {
  ByteOrderMark byte_order_mark = ByteOrderMark::kAsCharsetSaves;
  LineEnds line_ends = LineEnds::kKeep;
  Unmappable unmappable = Unmappable::kFail;
  Malformed malformed = Malformed::kFail;
  // Written for a replaced character or malformed sequence; 0 picks U+FFFD
  // where the target holds it, else '?'.
  char32_t replacement = 0;
  // A regular-file target whose bytes already equal the output is left
  // untouched (not rewritten, times kept); report.target_unchanged says so.
  bool keep_identical_target = false;
  // The replaced file keeps its modification time (nkf --overwrite): the new
  // file has it before it takes the old one's place.
  bool keep_modification_time = false;
  // The source holds the target's bytes already, as conversions into the
  // target's charset without a byte-order mark wrote them (texts converted
  // one by one into a file of their own, then saved as one): they are saved
  // as they are, after the byte-order mark the target takes, and not read
  // again. The other options but those of the target file do not apply.
  bool source_is_output = false;
  // Every save first removes from the replaced file's folder the temporaries
  // this user's killed saves left there, which takes reading the whole
  // folder. With this, a folder is read so only at the process's first save
  // into it (or not at all after CleanFolder): many files converted into one
  // folder then cost time in proportion to their number, not its square.
  bool clean_folder_once = false;
  std::int64_t wait_limit_ms = -1;  // as Stream::SetWaitLimit
  // The text changed between decoding and encoding, in this order, each only
  // when asked: MIME encoded words (RFC 2047, B and Q, in the charsets the
  // component reads; a malformed one stays) read as their text (nkf -m), and
  // numeric character references (&#N; and &#xH;) as the characters they
  // name (nkf --numchar-input); normalization; halfwidth
  // katakana to fullwidth with their voiced sound marks composed (nkf -X),
  // fullwidth ASCII and U+3000 to ASCII (nkf -Z1), katakana to hiragana or
  // back (nkf --hiragana, --katakana). Places in messages stay the input's.
  // ISO-2022-JP holds no halfwidth katakana: a conversion into it always
  // writes them as fullwidth_kana does, ｶﾞ as ガ.
  bool encoded_words = false;
  bool numeric_references = false;
  // Last, each line's non-ASCII text written as MIME encoded words of the
  // target charset, B-encoded (nkf -M): words of at most 75 characters, each
  // back in ASCII at its end, lines folded to at most 76 between words.
  bool write_encoded_words = false;
  Normalization normalization = Normalization::kNone;
  bool fullwidth_kana = false;
  bool halfwidth_ascii = false;
  KanaCase kana = KanaCase::kKeep;
};

// The first character or sequence that was skipped or replaced.
struct FirstLoss {
  bool malformed = false;         // else a character the target lacks
  char32_t code_point = 0;        // of the character
  std::uint64_t line = 0;         // of the character in the input, from 1
  std::uint64_t column = 0;       // from 1, as the strict message counts it
  std::uint64_t byte_offset = 0;  // of the malformed sequence in the input
};

struct ConversionReport {
  std::uint64_t unmappable = 0;  // characters skipped, replaced or escaped
  // Of `unmappable`, under Unmappable::kTranslit: the characters with no
  // look-alike, written as the replacement; the rest were transliterated.
  std::uint64_t unmappable_replaced = 0;
  std::uint64_t malformed = 0;  // malformed sequences skipped or replaced
  // MIME encoded words left as they stood: malformed, or in a charset the
  // component does not read.
  std::uint64_t encoded_words_left = 0;
  std::optional<FirstLoss> first_loss;
  // Bytes that reached a target written through (not replaced atomically),
  // also when the conversion then failed.
  std::uint64_t bytes_sent = 0;
  bool target_unchanged = false;
  // The conversion failed on a combining mark the target lacks, which
  // normalization would have composed with the character before it.
  bool failed_on_combining_mark = false;
  // The replaced file's owner, or group, that its replacement could not be
  // given (a process may give a file away only with the right to): the new
  // file is the process's user's, or in its group, instead. Set-user-ID and
  // set-group-ID bits are then not kept either.
  bool owner_not_kept = false;
  bool group_not_kept = false;
  // The state the target's charset was left in, for the next text joined
  // after it (ConversionTarget::start_state); 0 unless `followed`.
  std::uint32_t end_state = 0;
};

// Opens `path` for reading as Convert opens a source, for a caller that
// reads a prefix first: one of the process's own descriptors named as
// /dev/stdin, /dev/fd/N or /proc/self/fd/N is duplicated where it stands,
// never opened anew (which would start a file over, or read the process's
// own output). The caller closes `descriptor`.
TEXTSTREAM_EXPORT Status OpenSource(std::u16string_view path, int& descriptor);

// One target for many conversions one after another (texts joined, as
// textconv -o joins them), replaced as Convert replaces its own: a regular
// file (or a new one) gets a file in its folder that has no name until
// Commit, which flushes it and puts it in the target's place, keeping what a
// save keeps; destroyed uncommitted, it leaves the target as it was and
// nothing beside it. A device, a FIFO or one of the process's own
// descriptors is written through, each text as its conversion ends.
class TEXTSTREAM_EXPORT JoinedTarget {
 public:
  JoinedTarget();
  ~JoinedTarget();
  JoinedTarget(const JoinedTarget&) = delete;
  JoinedTarget& operator=(const JoinedTarget&) = delete;

  // Writes the byte-order mark `charset` takes with `byte_order_mark` (as
  // Convert's), once, first.
  Status Begin(std::u16string_view path, std::u16string_view charset,
               ByteOrderMark byte_order_mark);
  // Where each conversion writes in its turn (ConversionTarget::descriptor),
  // into the charset without a byte-order mark.
  int descriptor() const;
  Status Commit();

 private:
  std::unique_ptr<detail::FileWriter> writer_;
};

// How many conversions the process may run side by side, each on a thread
// of its own, counted as the component counts its own workers: the CPUs its
// affinity allows, no more than a cgroup's CPU quota pays for, and no more
// than its memory limit (ulimit -v, ulimit -d) leaves room for, each thread
// taking its stack, its heap and its blocks. At least 1.
TEXTSTREAM_EXPORT unsigned ConversionsSideBySide();

// Removes from `folder` the temporaries this user's killed saves left there,
// as a save into it does first, and counts it as cleaned for the
// conversions with `clean_folder_once` of this process and of the children
// it forks from then on: a caller that hands a folder's files to many
// processes has it read once, not once by each. A folder that cannot be
// opened or listed is left as it is.
TEXTSTREAM_EXPORT void CleanFolder(std::u16string_view folder);

// Safe to call from several threads at once (textconv converts many files
// side by side); a small input starts no worker threads.
TEXTSTREAM_EXPORT Status Convert(const ConversionSource& source,
                                 const ConversionTarget& target,
                                 const ConversionOptions& options,
                                 ConversionReport& report);

}  // namespace textstream
