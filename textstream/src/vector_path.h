// Whether the codecs run their AVX2 build: when the processor has AVX2 and
// the environment does not ask for the portable build with
// TEXTSTREAM_PORTABLE=1 (so that the tests cover both builds on one machine).
// Decided once per process.
#pragma once

namespace textstream::detail {

bool VectorPathInUse();

}  // namespace textstream::detail
