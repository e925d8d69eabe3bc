#include "files/new_file_mode.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace textstream::detail {
namespace {

// The process's file mode creation mask, read where reading it does not
// change it for the other threads (umask(2) would, for a moment). Where it
// cannot be read, everything is masked: the new file stays the user's own.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 0;
      if (status >> std::oct >> mask) return static_cast<mode_t>(mask & 0777);
      break;
    }
    status.ignore(4096, '\n');
  }
  return 0077;
}

// The permission bits a default access control list gives new files, as the
// system stores it (system.posix_acl_default): a version, then entries of a
// tag, the permissions and an id, little-endian. The group's bits are the
// mask's where there is one.
std::optional<mode_t> DefaultListMode(int folder_fd) {
  unsigned char list[1024];
  const ssize_t size =
      ::fgetxattr(folder_fd, "system.posix_acl_default", list, sizeof list);
  constexpr std::size_t kHeaderBytes = 4;
  constexpr std::size_t kEntryBytes = 8;
  if (size < static_cast<ssize_t>(kHeaderBytes + kEntryBytes) ||
      (static_cast<std::size_t>(size) - kHeaderBytes) % kEntryBytes != 0 ||
      list[0] != 2) {
    return std::nullopt;
  }
  constexpr unsigned kOwner = 0x01, kGroup = 0x04, kMask = 0x10, kOther = 0x20;
  mode_t owner = 0, group = 0, mask = 0, other = 0;
  bool has_mask = false;
  for (std::size_t at = kHeaderBytes; at < static_cast<std::size_t>(size);
       at += kEntryBytes) {
    const unsigned tag = list[at] | (list[at + 1] << 8);
    const mode_t permissions = list[at + 2] & 07;
    if (tag == kOwner) owner = permissions;
    if (tag == kGroup) group = permissions;
    if (tag == kOther) other = permissions;
    if (tag == kMask) {
      mask = permissions;
      has_mask = true;
    }
  }
  return static_cast<mode_t>((owner << 6) | ((has_mask ? mask : group) << 3) |
                             other);
}

}  // namespace

mode_t NewFileMode(int folder_fd) {
  const std::optional<mode_t> listed = DefaultListMode(folder_fd);
  return 0666 & (listed ? *listed : ~CurrentUmask());
}

}  // namespace textstream::detail
