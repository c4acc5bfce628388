// The one selector of the back end that stands in for the PC hardware; the program picks
// SDL, the tests and benchmarks pick the headless one.
#include "platform/backend.h"

const Backend* ActiveBackend = nullptr;
