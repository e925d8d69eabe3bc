// The named temporary files of saves (".textstream-PID-RANDOM.tmp", made
// where the file system has no files without a name) and the removal of
// those that saves killed on the way left behind.
//
// A folder may hold anything under such a name: a user's own file, a FIFO, a
// link to something precious, a live save of another user or of a process
// this one cannot see (another PID namespace). So a file is removed only
// when it proves to be an abandoned temporary of a save by this user: a
// regular file with one link, marked as a temporary by its save (an
// extended attribute naming the save's process and user), owned by this
// user or given by it to the owner of the file it was to replace, and free
// of the lock its save held for as long as it ran. A mark can be forged
// only by whoever may write the file, who may empty it anyway.
//
// A save killed between making its named temporary and marking it leaves
// an empty file with no mark. That one is removed too once it is older than
// any save takes to mark its file (which follows at once), as long as it is
// still this user's, empty and unlocked; on a file system without user
// extended attributes nothing else is ever marked, so nothing else is
// removed there.
#pragma once

#include <string>

namespace textstream::detail {

// The extended attribute that marks a temporary; the file that replaces a
// target never carries it, nor takes it over from the file it replaces.
inline constexpr const char kTemporaryMark[] = "user.textstream.temporary";

// A new name for a temporary of this process.
std::string NewTemporaryName();

// Whether `name` is the form of a temporary's name; `pid` gets the process
// number in it.
bool IsTemporaryName(const std::string& name, long& pid);

// Locks the new temporary open as `fd` (for writing) for as long as it stays
// open, then marks it as this process's. False when either cannot be done:
// the file is then not marked, and no later save will remove it.
bool ClaimTemporary(int fd);

// Takes the mark off again, before the file becomes the target.
void UnmarkTemporary(int fd);

// Takes off the mark that a save killed between putting its file in the
// target's place and unmarking it left on `fd`, the target, if any. (A
// target that is replaced loses it anyway: its replacement never takes
// the mark over.)
void RemoveLeftoverMark(int fd);

// Removes the abandoned temporaries in the folder `folder_fd`.
void RemoveLeftoverTemporaries(int folder_fd);

// The same, but only the first time this process asks for that folder (or
// the process that forked it, before it did): many saves into one folder
// then read it once between them, not once each, which would make a run's
// time grow with the square of the folder's size. A leftover that appears
// after that waits for the next run.
void RemoveLeftoverTemporariesOnce(int folder_fd);

}  // namespace textstream::detail
