#include "platform/cores.hpp"

namespace dotwright::platform {

// The page's WebAssembly is built without threads: one processor, and no thread is
// started for speed.
unsigned CountUsableCores() { return 1; }

unsigned UsableCores() { return 1; }

}  // namespace dotwright::platform
