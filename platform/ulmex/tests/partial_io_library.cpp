// A stand-in input/output module library that lacks one entry point
// (ULMEX_TEST_WITHOUT_INITIALIZE or ULMEX_TEST_WITHOUT_EXIT) and counts the
// calls of the one it has.
#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int calls = 0;
}  // namespace

PARTIAL_EXPORT int test_EntryCalls() { return calls; }

#ifndef ULMEX_TEST_WITHOUT_INITIALIZE
PARTIAL_EXPORT int io_Initialize(const char*) {
  ++calls;
  return 0;
}
#endif

#ifndef ULMEX_TEST_WITHOUT_EXIT
PARTIAL_EXPORT int io_Exit() {
  ++calls;
  return 0;
}
#endif
