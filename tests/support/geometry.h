// Test helper: process-wide CTU geometry and primitives for a given CTU size.
#ifndef ZOLT_TEST_GEOMETRY_H
#define ZOLT_TEST_GEOMETRY_H

#include <cstdint>

namespace zolt_test {

// Builds the scan tables and the z-order tables for a ctu x ctu CTU, as the encoder set-up does.
void setGeometry(uint32_t ctu);

// Fills the primitive table with the reference kernels, without logging.
void setReferencePrimitives();

} // namespace zolt_test

#endif // ZOLT_TEST_GEOMETRY_H
