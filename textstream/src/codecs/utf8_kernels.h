// The UTF-8 kernels of this build, as utf8_kernels: AVX-512's whole blocks
// (utf8_avx512.h), AVX2's runs (utf8_avx2.h), or, in the portable build,
// runs that take nothing, so that the scalar loops around AVX2's runs are
// written once for both builds and compile to the same code as without them.
#pragma once

#if defined(__AVX512BW__)
#include "codecs/simd/utf8_avx512.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace utf8_kernels = utf8_avx512;
}  // namespace textstream::detail::TEXTSTREAM_ISA
#elif defined(__AVX2__)
#include "codecs/simd/utf8_avx2.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace utf8_kernels = utf8_avx2;
}  // namespace textstream::detail::TEXTSTREAM_ISA
#else
#include "common/isa.h"

namespace textstream::detail::TEXTSTREAM_ISA::utf8_kernels {

inline void DecodeThreeByteRun(const unsigned char*&, const unsigned char*,
                               char16_t*&) {}
inline void DecodeMixedRun(const unsigned char*&, const unsigned char*,
                           char16_t*&) {}
inline void EncodeMixedRun(const char16_t*&, const char16_t*, unsigned char*&) {
}

}  // namespace textstream::detail::TEXTSTREAM_ISA::utf8_kernels
#endif
