// Which builds of the codecs this processor can run, by the names
// TEXTSTREAM_ISA takes, as the compiler's own run-time checks read the
// processor (and the operating system's register state): an account of it
// independent of the component's.
#pragma once

#include <string_view>

namespace textstream_test {

inline bool ProcessorRunsBuild(std::string_view isa) {
  __builtin_cpu_init();
  if (isa == "portable") return true;
  if (!__builtin_cpu_supports("avx2")) return false;
  if (isa == "avx2") return true;
  return isa == "avx512" && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace textstream_test
