// Which build of the codecs (isa.h) runs: the widest the processor and the
// operating system can run, unless the environment asks for another, so that
// the tests cover every build on one machine:
//   TEXTSTREAM_ISA=portable|avx2|avx512  that build, or the widest below it
//                                        the processor runs;
//   TEXTSTREAM_PORTABLE=1                the portable build (as before).
// Decided once per process.
#pragma once

#include <optional>
#include <string_view>

namespace textstream::detail {

// In order: each build runs only where the ones before it would.
enum class Isa { kPortable, kAvx2, kAvx512 };

// Whether this processor, with what the operating system enables, runs the
// build.
bool ProcessorRuns(Isa isa);

// The build the environment asks for, if it asks for one.
std::optional<Isa> IsaAsked();

// The build the codecs run in this process.
Isa IsaInUse();

// "portable", "avx2", "avx512": the names TEXTSTREAM_ISA takes.
std::string_view IsaName(Isa isa);

// Of one thing that each build defines its own of, the one of the build in
// use.
template <typename T>
const T& OfIsaInUse(const T& portable, const T& avx2, const T& avx512) {
  switch (IsaInUse()) {
    case Isa::kAvx512:
      return avx512;
    case Isa::kAvx2:
      return avx2;
    case Isa::kPortable:
      break;
  }
  return portable;
}

}  // namespace textstream::detail
