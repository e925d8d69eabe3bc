// The codecs' source is compiled for the baseline instruction set and, with
// -mavx2, for processors that have AVX2; the UTF-8 codec and the charset
// tables once more with AVX-512 (BW, VL, VBMI, VBMI2) for those that have
// it, whose tables take the AVX2 build's other codecs (see CMakeLists.txt
// and codec_rules.h). Everything a codec file defines lives in the
// namespace named here, so the builds never share a definition and a
// processor never runs code compiled for more than it has; vector_path.h
// chooses between them at run time.
//
// TEXTSTREAM_VECTOR_BUILD marks both vector builds (AVX2 and AVX-512), and
// TEXTSTREAM_AVX512_BUILD the second of them.
#pragma once

#if defined(TEXTSTREAM_AVX512_BUILD)
#define TEXTSTREAM_ISA avx512
#elif defined(TEXTSTREAM_VECTOR_BUILD)
#define TEXTSTREAM_ISA avx2
#else
#define TEXTSTREAM_ISA portable
#endif

// The build's own namespace is inline, so code of any build names its own
// helpers without saying which build it is; code that chooses between the
// builds names them: portable::..., avx2::..., avx512::....
namespace textstream::detail {
inline namespace TEXTSTREAM_ISA {}
}  // namespace textstream::detail
