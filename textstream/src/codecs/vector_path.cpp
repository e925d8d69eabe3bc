#include "codecs/vector_path.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace textstream::detail {
namespace {

bool PortableAsked() {
  const char* asked = std::getenv("TEXTSTREAM_PORTABLE");
  return asked != nullptr && *asked != '\0' && std::strcmp(asked, "0") != 0;
}

#if defined(__x86_64__) || defined(__i386__)
struct CpuidLeaf {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

std::optional<CpuidLeaf> Cpuid(unsigned leaf, unsigned subleaf) {
  CpuidLeaf r;
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0)
    return std::nullopt;
  return r;
}

// The register state the operating system saves on a context switch
// (XCR0); a processor's vector registers are only usable where it does.
unsigned long long EnabledState() {
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<unsigned long long>(high) << 32 | low;
}

bool Bit(unsigned reg, int bit) { return (reg >> bit & 1) != 0; }

// What each vector build is compiled for (see CMakeLists.txt), bit by bit
// from the processor's own feature leaves, and the OS state it needs: XMM
// and YMM for AVX2, and also the opmask and both halves of the ZMM registers
// for AVX-512.
bool Supports(Isa isa) {
  const auto basic = Cpuid(1, 0);
  const auto extended = Cpuid(7, 0);
  const auto amd = Cpuid(0x80000001, 0);
  if (!basic || !extended || !amd) return false;
  const bool os_saves = Bit(basic->ecx, 27);  // OSXSAVE: xgetbv is there
  if (!os_saves) return false;
  const unsigned long long state = EnabledState();
  const bool avx2 = Bit(basic->ecx, 28) &&
                    Bit(extended->ebx, 5) &&  // AVX, AVX2
                    (state & 0x6) == 0x6;
  if (isa == Isa::kAvx2) return avx2;
  const bool avx512 =
      Bit(extended->ebx, 3) && Bit(extended->ebx, 8) &&    // BMI1, BMI2
      Bit(amd->ecx, 5) && Bit(basic->ecx, 23) &&           // LZCNT, POPCNT
      Bit(extended->ebx, 16) && Bit(extended->ebx, 17) &&  // AVX-512F, DQ
      Bit(extended->ebx, 30) && Bit(extended->ebx, 31) &&  // BW, VL
      Bit(extended->ecx, 1) && Bit(extended->ecx, 6) &&    // VBMI, VBMI2
      (state & 0xE6) == 0xE6;
  return avx2 && avx512;
}
#else
bool Supports(Isa) { return false; }
#endif

}  // namespace

bool ProcessorRuns(Isa isa) {
  if (isa == Isa::kPortable) return true;
  return Supports(isa);
}

std::optional<Isa> IsaAsked() {
  if (PortableAsked()) return Isa::kPortable;
  const char* asked = std::getenv("TEXTSTREAM_ISA");
  if (asked == nullptr) return std::nullopt;
  for (const Isa isa : {Isa::kPortable, Isa::kAvx2, Isa::kAvx512}) {
    if (IsaName(isa) == asked) return isa;
  }
  return std::nullopt;
}

Isa IsaInUse() {
  static const Isa in_use = [] {
    // The one asked for, or the widest; then down to one that runs here.
    Isa isa = IsaAsked().value_or(Isa::kAvx512);
    while (!ProcessorRuns(isa))
      isa = static_cast<Isa>(static_cast<int>(isa) - 1);
    return isa;
  }();
  return in_use;
}

std::string_view IsaName(Isa isa) {
  switch (isa) {
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kPortable:
      break;
  }
  return "portable";
}

}  // namespace textstream::detail
