// Processor instruction-set detection through CPUID and XGETBV.
#include "common/primitives/primitives.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
// Ranks the processor on a cumulative scale from 0 to 8 and answers separate queries for
// extensions outside that scale. The climb stops at the first missing feature, so a level implies
// all lower ones; the result is cached, and the extension queries combine it with a fresh CPUID
// bit. Builds for other targets report level 1 and no extensions.
#define ZOLT_X86 1
#endif

namespace zolt {

namespace {

#if ZOLT_X86
struct CpuidRegs { uint32_t eax, ebx, ecx, edx; };

CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf = 0)
{
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// The XCR0 register: which vector states the operating system saves on a context switch.
uint64_t xgetbv0()
{
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return ((uint64_t)hi << 32) | lo;
}

bool bit(uint32_t reg, int n) { return (reg >> n) & 1; }

int detect(int &iset)
{
    iset = 0;
    if (cpuid(0).eax == 0)
        return 0;
    const CpuidRegs l1 = cpuid(1);
    const uint32_t baseline = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25);
    if ((l1.edx & baseline) != baseline)
        return 0;
    iset = 1;
    if (!bit(l1.edx, 26)) return 1;
    iset = 2;
    if (!bit(l1.ecx, 0)) return 2;
    iset = 3;
    if (!bit(l1.ecx, 9)) return 3;
    iset = 4;
    if (!bit(l1.ecx, 19)) return 4;
    iset = 5;
    if (!bit(l1.ecx, 23) || !bit(l1.ecx, 20)) return 5;
    iset = 6;
    // The order of the tests matters: XGETBV faults unless OSXSAVE (bit 27) is set, and
    // short-circuiting keeps it from running then. Mask 6 demands that the system saves both XMM
    // and YMM state, without which AVX registers would not survive a context switch.
    if (!bit(l1.ecx, 27) || (xgetbv0() & 6) != 6 || !bit(l1.ecx, 28)) return 6;
    iset = 7;
    if (cpuid(0).eax < 7 || !bit(cpuid(7, 0).ebx, 5)) return 7;
    iset = 8;
    return 8;
}

bool extendedEcxBit(int n)
{
    // Leaf 0x80000000 returns the highest extended leaf, so it must be asked before the feature
    // leaf is read.
    if (cpuid(0x80000000).eax < 0x80000001)
        return false;
    return bit(cpuid(0x80000001).ecx, n);
}
#endif

} // namespace

int instrset_detect()
{
    // detected once, race-free: encoders may be opened from several threads at once
#if ZOLT_X86
    static const int iset = [] {
        int level;
        return detect(level);
    }();
#else
    static const int iset = 1;
#endif
    return iset;
}

bool hasFMA3()
{
#if ZOLT_X86
    // Level 7 comes first because it proves that the system saves the YMM registers, which the FMA
    // bit alone does not show.
    return instrset_detect() >= 7 && bit(cpuid(1).ecx, 12);
#else
    return false;
#endif
}

bool hasFMA4()
{
#if ZOLT_X86
    return instrset_detect() >= 7 && extendedEcxBit(16);
#else
    return false;
#endif
}

bool hasXOP()
{
#if ZOLT_X86
    return instrset_detect() >= 7 && extendedEcxBit(11);
#else
    return false;
#endif
}

} // namespace zolt
