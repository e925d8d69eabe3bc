// Where a save's bytes go: the path walked part by part as the kernel walks
// it, every symbolic link on the way followed (those of its folders as well
// as of its last part), to the folder the file lies in, held open, and the
// file's name there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "textstream/status.h"

namespace textstream::detail {

struct SaveTarget {
  SaveTarget() = default;
  ~SaveTarget();
  SaveTarget(SaveTarget&& other) noexcept;
  SaveTarget& operator=(SaveTarget&&) = delete;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Hands the folder's descriptor over to the caller.
  int ReleaseFolder();

  // One of the process's own descriptors that the path (or a link on it)
  // names: nothing else is set then.
  std::optional<int> own;
  // The folder, opened as a place (O_PATH): no link on the way to it can
  // change once it is open. It is this object's until released.
  int folder_fd = -1;
  // The file's name in it: not a link; "." when the path names a folder.
  std::string name;
  // The folder as a path with no links, for messages ("." for the current
  // one), and the file as one.
  std::filesystem::path folder;
  std::filesystem::path file;
};

// Every link is refused that the kernel's protected_symlinks would refuse
// (another user's link in a folder open to all and sticky, such as /tmp),
// whether or not the system enforces it: whoever planted it could aim the
// save at any file the process may write. A last part that is a link leading
// to nothing is refused, as cp refuses it: the file it names may lie
// anywhere, in a folder the user never meant to write to. `shown` names the
// target in messages.
Status ResolveSaveTarget(const std::filesystem::path& shown,
                         SaveTarget& target);

}  // namespace textstream::detail
