// A run asked for a build of the codecs (TEXTSTREAM_ISA) that this
// processor cannot run would test another build under that one's name, so
// it stops before its first test with the reason and the exit status ctest
// counts as skipped (SKIP_RETURN_CODE in CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "processor_builds.h"

namespace textstream_test {
namespace {

constexpr int kSkipped = 77;

class AskedBuildRuns : public testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("TEXTSTREAM_ISA");
    if (asked == nullptr || ProcessorRunsBuild(asked)) return;
    std::printf(
        "Skipped: TEXTSTREAM_ISA=%s asks for a build of the codecs this "
        "processor cannot run\n",
        asked);
    std::fflush(stdout);
    std::_Exit(kSkipped);
  }
};

[[maybe_unused]] testing::Environment* const kAskedBuildRuns =
    testing::AddGlobalTestEnvironment(new AskedBuildRuns);

}  // namespace
}  // namespace textstream_test
