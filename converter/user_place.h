// Where the window works when it is started away from its folders (from the
// desktop menu, whose working folder is the home folder): a place of the
// user's own, DATA_HOME/japanese-text-converter, holding BeforeFile with the
// samples, ChangedFile, and the working folder "work" beside them, so that
// the window's ../BeforeFile and ../ChangedFile are those two.
//
// Nothing here follows a symbolic link inside that place or works in a
// folder that belongs to someone else: a folder that is a link, or not the
// user's, is refused, and a sample is only ever added under a name nobody
// has taken.
#pragma once

#include <optional>
#include <string>

namespace converter {

// The settings the data folder is found from; null or empty when unset.
struct HomeSettings {
  const char* xdg_data_home = nullptr;
  const char* home = nullptr;
  // The home folder of the user's account (the password database's).
  const char* account_home = nullptr;
};

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as
// the XDG base directory rules say), else HOME/.local/share, else the
// account's home/.local/share; nothing when none of them is absolute.
std::optional<std::string> DataHome(const HomeSettings& settings);

// Whether "../BeforeFile" is a folder, against the working directory: the
// window is then started where it stands.
bool SampleFolderBeside();

// What became of a move into the user's place.
struct PlaceOutcome {
  // The working directory is the place's work folder.
  bool entered = false;
  // What went wrong; empty when nothing did.
  std::string problem;
};

// Makes what is missing of `data_home` (each new folder 0700, as the XDG
// rules ask) and, inside it, japanese-text-converter with BeforeFile,
// ChangedFile and work (0755 less the umask); copies into BeforeFile each
// file of `samples` that it has no entry of that name for; and makes work
// the working directory. A sample that cannot be copied is a problem, but
// the place is entered all the same, the samples already there working as
// ever; a folder that cannot be made or used keeps the working directory
// where it was. `samples` missing is not an error: the folders are made all
// the same.
PlaceOutcome MoveIntoUserPlace(const std::string& data_home,
                               const std::string& samples);

}  // namespace converter
