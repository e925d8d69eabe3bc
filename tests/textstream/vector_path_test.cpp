// The suites run once on the build of the codecs the processor chooses and
// again on each build forced with TEXTSTREAM_ISA or TEXTSTREAM_PORTABLE=1
// (see CMakeLists.txt). This checks that each run is on the build it
// claims, judged by the compiler's own reading of the processor.
#include "codecs/vector_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codecs/codec.h"
#include "processor_builds.h"

namespace textstream_test {
namespace {

using textstream::detail::FindCodec;
using textstream::detail::Isa;
using textstream::detail::IsaInUse;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

Isa WidestTheProcessorRuns() {
  if (ProcessorRunsBuild("avx512")) return Isa::kAvx512;
  if (ProcessorRunsBuild("avx2")) return Isa::kAvx2;
  return Isa::kPortable;
}

Isa Expected() {
  const Isa widest = WidestTheProcessorRuns();
  if (Environment("TEXTSTREAM_PORTABLE") == "1") return Isa::kPortable;
  const std::string asked = Environment("TEXTSTREAM_ISA");
  if (asked == "portable") return Isa::kPortable;
  if (asked == "avx2") return std::min(Isa::kAvx2, widest);
  return widest;
}

const textstream::detail::Codec (
    &CodecsOf(Isa isa))[textstream::detail::kCodecCount] {
  switch (isa) {
    case Isa::kAvx512:
      return textstream::detail::avx512::kCodecs;
    case Isa::kAvx2:
      return textstream::detail::avx2::kCodecs;
    case Isa::kPortable:
      break;
  }
  return textstream::detail::portable::kCodecs;
}

TEST(VectorPath, TheCodecsAreOfTheBuildAskedFor) {
  const Isa expected = Expected();
  EXPECT_EQ(IsaInUse(), expected)
      << "in use " << textstream::detail::IsaName(IsaInUse());
  for (const auto& codec : CodecsOf(expected)) {
    EXPECT_EQ(FindCodec(codec.name), &codec);
  }
}

}  // namespace
}  // namespace textstream_test
