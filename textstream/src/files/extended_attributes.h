// The extended attributes a replaced file passes on to the file that takes
// its place, as `cp --preserve=xattr` copies them: user attributes, access
// control lists (system.posix_acl_access) and security labels, each where
// this process may set it.
#pragma once

namespace textstream::detail {

// Copies the attributes of the open file `from` onto the open file `to`.
// One the process may not set, or the file system does not keep, is left
// out; the others are still copied. The mark of a save's temporary file
// is never copied.
void CopyExtendedAttributes(int from, int to);

}  // namespace textstream::detail
