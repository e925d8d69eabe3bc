// In place, the names of one run that lead to the same file. A converted
// file is a new file renamed over its name, so its other hard links would
// go on naming the old text: those the run names are made names of the new
// file too, and the others are said on standard error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "file_outcome.h"

namespace textconv {

class LinkedNames {
 public:
  // Takes each name's file as it is before anything is converted.
  explicit LinkedNames(const std::vector<std::string>& names);

  // An earlier name leads to the same file: it is converted once, for its
  // first name, and never a second time from the first one's result.
  bool NamedBefore(std::size_t i) const { return first_[i] != i; }
  // The first name of the file the name `i` leads to.
  std::size_t FirstName(std::size_t i) const { return first_[i]; }
  // Whether the name `i` still leads to the file it led to at the start.
  bool StillTheOldFile(std::size_t i) const;

  // After the first name of a file was converted into itself: the later
  // names of the run that are hard links of the old file are linked to the
  // new one, and the outcome says what could not be, and how many other
  // names keep the old text.
  void FollowConversion(std::size_t i, FileOutcome& outcome) const;

 private:
  struct Before {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
  };

  const std::vector<std::string>& names_;
  std::vector<Before> before_;
  std::vector<std::size_t> first_;
};

}  // namespace textconv
