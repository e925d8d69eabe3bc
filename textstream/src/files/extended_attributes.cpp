#include "files/extended_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/leftover_temporaries.h"

namespace textstream::detail {
namespace {

// Fills `buffer` by `get(data, size)`, which returns the size it needed as
// flistxattr and fgetxattr do; grows it when the value grew in between.
template <typename Get>
bool ReadSized(std::vector<char>& buffer, Get get) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t needed = get(nullptr, 0);
    if (needed < 0) return false;
    buffer.resize(static_cast<std::size_t>(needed));
    const ssize_t got = get(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

bool IsAccessControlList(std::string_view name) {
  return name.starts_with("system.posix_acl_");
}

void CopyOne(int from, int to, const char* name) {
  std::vector<char> value;
  if (!ReadSized(value, [&](char* data, std::size_t size) {
        return ::fgetxattr(from, name, data, size);
      })) {
    return;
  }
  // EPERM, EACCES, ENOTSUP and the rest: this attribute stays behind.
  ::fsetxattr(to, name, value.data(), value.size(), 0);
}

}  // namespace

void CopyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  if (!ReadSized(names, [&](char* data, std::size_t size) {
        return ::flistxattr(from, data, size);
      })) {
    return;
  }
  // An access control list sets the file's permission bits too, and may
  // take this process's own right to write the file away: it goes last.
  for (const bool lists : {false, true}) {
    for (std::size_t at = 0; at < names.size();) {
      const char* const name = names.data() + at;
      at += std::strlen(name) + 1;
      if (std::string_view(name) == kTemporaryMark ||
          IsAccessControlList(name) != lists)
        continue;
      CopyOne(from, to, name);
    }
  }
}

}  // namespace textstream::detail
