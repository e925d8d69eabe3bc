// The codecs' source is compiled twice: once for the baseline instruction set
// and once, with -mavx2, for processors that have AVX2 (see CMakeLists.txt).
// Everything a codec file defines lives in the namespace named here, so the
// two builds never share a definition and a processor without AVX2 never
// runs code compiled for it; vector_path.h chooses between them at run time.
#pragma once

#if defined(TEXTSTREAM_VECTOR_BUILD)
#define TEXTSTREAM_ISA avx2
#else
#define TEXTSTREAM_ISA portable
#endif

// The build's own namespace is inline, so code of either build names its
// own helpers without saying which build it is; code that chooses between
// the builds names them: portable::..., avx2::....
namespace textstream::detail {
inline namespace TEXTSTREAM_ISA {}
}  // namespace textstream::detail
