// The suite runs twice (see CMakeLists.txt): on the build of the codecs the
// processor chooses, and with TEXTSTREAM_PORTABLE=1 on the portable one.
// This checks that each run is on the build it claims.
#include "vector_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec.h"

namespace textstream_test {
namespace {

using textstream::detail::FindCodec;
using textstream::detail::VectorPathInUse;

bool PortableAsked() {
  const char* asked = std::getenv("TEXTSTREAM_PORTABLE");
  return asked != nullptr && std::string(asked) == "1";
}

TEST(VectorPath, TheCodecsAreOfTheBuildAskedFor) {
  __builtin_cpu_init();
  const bool expected = !PortableAsked() && __builtin_cpu_supports("avx2");
  EXPECT_EQ(VectorPathInUse(), expected);
  const auto& build = expected ? textstream::detail::avx2::kCodecs
                               : textstream::detail::portable::kCodecs;
  for (const auto& codec : build) {
    EXPECT_EQ(FindCodec(codec.name), &codec);
  }
}

}  // namespace
}  // namespace textstream_test
