/*
 * Gives tests their set-up: opened streams, whole texts and files, sorted folder listings, a
 * temporary folder and the CPUs of the thread. A step that fails ends in an exception; for stream
 * calls Require builds it from the status, so the caller goes on as if the call had worked.
 * OpenStream creates, opens, rewinds and sets the charset in that order, and WholeText rewinds a
 * stream again before it reads. TempDir owns its folder from constructor to destructor, where
 * errors are dropped instead of thrown.
 */
#include "stream_support.h"

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace stream_support {

void Require(const textstream::Status& status, std::string_view what) {
  if (!status.ok()) {
    throw std::runtime_error(std::string(what) +
                             " failed: " + status.message());
  }
}

textstream::StreamPtr OpenStream(std::u16string_view charset) {
  textstream::StreamPtr stream;
  Require(textstream::CoStream::Create(stream), "CoStream::Create");
  Require(stream->Open(textstream::kNoSource, textstream::adModeUnknown,
                       textstream::adOpenStreamUnspecified, u"", u""),
          "Open");
  Require(stream->Position(0), "Position(0)");
  Require(stream->Charset(charset), "Charset");
  return stream;
}

std::u16string WholeText(textstream::Stream& stream) {
  std::u16string text;
  Require(stream.Position(0), "Position(0)");
  Require(stream.ReadText(textstream::adReadAll, text), "ReadText");
  return text;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed by hand because the destructor of an ofstream swallows a failed write. A file that
  // could not be opened is reported here too, since the stream is then already in a failed state.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "textstream-test-XXXXXX")
          .string();
  // mkdtemp writes the real name over the six X's, so it needs the string's own writable buffer;
  // path_ is set from that buffer afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Rights are added to the folder itself, not to what lies below it, and before the removal:
  // without write and search permission its entries cannot be unlinked.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0)
    throw std::runtime_error("sched_getaffinity failed");
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace stream_support
