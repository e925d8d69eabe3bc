/*
 * Settles the choice from an environment variable and a processor check.
 */
#include "vector_path.h"

#include <cstdlib>
#include <cstring>

namespace textstream::detail {
namespace {

bool PortableAsked() {
  const char* asked = std::getenv("TEXTSTREAM_PORTABLE");
  // Unset, empty or exactly "0" means no; even "00" or "no" means yes.
  return asked != nullptr && *asked != '\0' && std::strcmp(asked, "0") != 0;
}

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool VectorPathInUse() {
  static const bool in_use = !PortableAsked() && ProcessorHasAvx2();
  return in_use;
}

}  // namespace textstream::detail
