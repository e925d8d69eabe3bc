// What the fuzz targets share: a scratch folder in memory, whole-file reads
// and writes, and a stream opened the way the converter window opens one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "charset_model/charset.h"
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

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// The names in the scratch folder, sorted.
std::vector<std::string> FolderEntries();

textstream::StreamPtr OpenStream(std::u16string_view charset);
std::u16string AllText(textstream::Stream& stream);

// ASCII as itself, anything else as \uXXXX, the first 300 units only: for
// failure messages.
std::string Printable(std::u16string_view text);
std::string Hex(char32_t code_point);

// Equality of big texts, compared outside the coverage instrumentation.
bool Same(std::u16string_view a, std::u16string_view b);
bool Same(std::string_view a, std::string_view b);

// Whether `message` holds `label` followed by exactly `number` ("byte
// offset 12" but not "byte offset 123").
bool Mentions(std::string_view message, std::string_view label,
              std::size_t number);

// Code units from pairs of bytes, little-endian; an odd last byte is dropped.
std::u16string UnitsFromBytes(std::string_view bytes);

}  // namespace fuzz
