// What the fuzz targets share: a scratch folder in memory, whole-file reads
// and writes, a stream opened the way the converter window opens one, and
// failure messages.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "charset_model/charset.h"
#include "stream_support.h"
#include "textstream/stream.h"

// The reference model the targets check the component against.
namespace model = charset_model;

namespace fuzz {

// Stops the run with a message; libFuzzer then saves the input that did it.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

// Checks a property. The message is built only when it fails: some messages
// quote whole texts.
#define FUZZ_EXPECT(condition, message)      \
  do {                                       \
    if (!(condition)) ::fuzz::Fail(message); \
  } while (0)

// A folder of this process's own, in $TMPDIR (fuzz/run.sh points it at
// /dev/shm) or else /dev/shm, so the millions of small files never touch a
// disk. Removed when the process exits normally.
const std::filesystem::path& ScratchFolder();

// Streams opened as the converter window opens them, and whole files, as
// the tests have them: a failure throws, which ends the run with the input.
using stream_support::FolderEntries;
using stream_support::OpenStream;
using stream_support::ReadFileBytes;
using stream_support::WholeText;
using stream_support::WriteFileBytes;

// ASCII as itself, anything else as \uXXXX, the first 300 units only: for
// failure messages.
std::string Printable(std::u16string_view text);

// Equality of big texts, compared outside the coverage instrumentation.
bool Same(std::u16string_view a, std::u16string_view b);
bool Same(std::string_view a, std::string_view b);

// Code units from pairs of bytes, little-endian; an odd last byte is dropped.
std::u16string UnitsFromBytes(std::string_view bytes);

}  // namespace fuzz
