#include "startup.h"

#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "user_place.h"

namespace converter {

namespace {

// The samples installed beside the program: the same path from the
// program's folder whatever the prefix (/usr, /usr/local, a package
// unpacked anywhere).
std::filesystem::path InstalledSamples() {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path() / CONVERTER_SAMPLES_FROM_PROGRAM)
      .lexically_normal();
}

// For a session without HOME.
std::string AccountHome() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      !found || !found->pw_dir) {
    return {};
  }
  return found->pw_dir;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "japanese-text-converter: %s\n", message.c_str());
}

// The window does not start: where it stands, its outputs would go to the
// folder above the home folder.
StartNotice Refused(const std::string& problem) {
  Warn(problem + "; the window does not start");
  return {"The window cannot set up its folders: " + problem +
              ".\nIt does not start, so that nothing is written outside them.",
          false};
}

}  // namespace

void KeepLayoutAt96Dpi() {
  // Not scaled to the screen's density. A scale the user asks for by name
  // (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS) is left in place: Qt applies
  // it to the whole window, so the pixel layout is kept, only drawn larger.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::optional<StartNotice> WorkInUserPlaceWhenAway() {
  if (SampleFolderBeside()) return std::nullopt;
  const std::string account_home = AccountHome();
  const std::optional<std::string> data_home =
      DataHome({std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                account_home.c_str()});
  if (!data_home) {
    return Refused(
        "no folder for the samples: neither XDG_DATA_HOME nor HOME is an "
        "absolute path");
  }
  const std::filesystem::path samples = InstalledSamples();
  std::error_code error;
  if (!std::filesystem::is_directory(samples, error))
    Warn("no samples to copy at " + samples.string());
  const PlaceOutcome place = MoveIntoUserPlace(*data_home, samples);
  if (!place.entered) return Refused(place.problem);
  if (place.problem.empty()) return std::nullopt;
  Warn(place.problem + "; the window works with the samples that are there");
  return StartNotice{
      "Not every sample could be copied into your folder: " + place.problem +
          ".\nThe window works with the samples that are there.",
      true};
}

}  // namespace converter
