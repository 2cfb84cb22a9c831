// Keeps the test support library non-empty before helpers exist.
namespace zolt_test { int supportAnchor = 0; }
