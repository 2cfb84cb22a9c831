// The process-wide primitive table, the partition enumeration and the CPU-level set-up.
#include "common/primitives/primitives.h"
#include "common/base/TComRom.h"

#include <cstdio>

namespace zolt {

EncoderPrimitives primitives;

const char *const instrsetNames[9] = { "", "", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "AVX", "AVX2" };

namespace {

// Class of a block side, indexed by side / 4 - 1; -1 marks sides outside the eight classes.
const int8_t psize[16] = { 0, 1, 2, 3, -1, 4, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7 };

const int MAX_LEVEL = 8;

int s_installedLevel = 0;   // level of the process-wide table, 0 before the first set-up

void logDetected(int level)
{
    for (int i = 1; i <= level; i++)
        fprintf(stderr, "%s ", instrsetNames[i]);
    if (level > 6)
    {
        if (hasXOP())  fprintf(stderr, "XOP ");
        if (hasFMA3()) fprintf(stderr, "FMA3 ");
        if (hasFMA4()) fprintf(stderr, "FMA4 ");
    }
    fprintf(stderr, "\n");
}

} // namespace

int PartitionFromSizes(int width, int height)
{
    int w = psize[(width >> 2) - 1];
    int h = psize[(height >> 2) - 1];
    return w * 8 + h;
}

// Reference kernels first, then each faster set overwrites the slots it covers.
static void installLevel(EncoderPrimitives &p, int level, bool verbose)
{
    Setup_C_PixelPrimitives(p);
    Setup_C_DCTPrimitives(p);
    Setup_C_IPFilterPrimitives(p);
    Setup_C_IPredPrimitives(p);
    Setup_C_SaoPrimitives(p);
    Setup_Vector_Primitives(p, level);
    if (verbose)
        fprintf(stderr, " intrinsic");
    Setup_Assembly_Primitives(p, level);
    if (verbose)
        fprintf(stderr, " assembly\n");
}

void Setup_Primitives_Level(EncoderPrimitives &p, int level)
{
    installLevel(p, level, false);
}

int selectCpuLevel(const zolt_param_t *param, int cpuid, int detected)
{
    if (cpuid > MAX_LEVEL)
    {
        zolt_log(param, ZOLT_LOG_ERROR, "cpuid %d is out of range 0..%d, detecting the processor instead\n", cpuid, MAX_LEVEL);
        cpuid = 0;
    }
    if (cpuid == 0)
    {
        cpuid = detected;
        if (param->logLevel >= ZOLT_LOG_INFO)
        {
            zolt_log(param, ZOLT_LOG_INFO, "detected SIMD architectures");
            logDetected(cpuid);
        }
    }
    else if (cpuid > detected)
    {
        // Kernels above the processor's level would die on an illegal instruction.
        zolt_log(param, ZOLT_LOG_WARNING, "requested SIMD level %d is not supported by this processor, using level %d\n",
                 cpuid, detected);
        cpuid = detected;
    }
    return cpuid;
}

// Fills the process-wide table for a cpuid (-1: keep an installed table, 0: detect, 1..8: limit).
void setupPrimitives(const zolt_param_t *param, int cpuid, bool inUse)
{
    const bool installed = primitives.sad[PARTITION_4x4] != NULL;
    if (cpuid < 0)
    {
        if (installed)
            return;
        cpuid = 0;
    }
    cpuid = selectCpuLevel(param, cpuid, instrset_detect());
    if (inUse && installed)
    {
        if (cpuid != s_installedLevel)
            zolt_log(param, ZOLT_LOG_WARNING,
                     "primitives are in use by an open encoder: keeping SIMD level %d, ignoring level %d\n",
                     s_installedLevel, cpuid);
        return;
    }

    zolt_log(param, ZOLT_LOG_INFO, "performance primitives:");
    installLevel(primitives, cpuid, param->logLevel >= ZOLT_LOG_INFO);
    s_installedLevel = cpuid;
}

} // namespace zolt
