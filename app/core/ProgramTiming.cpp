/*
 * Picks the worker's fast test timing only when QVM_TEST_FAST_TIMING is exactly "1", and the
 * defaults otherwise.
 */
#include "ProgramTiming.h"

#include <cstdlib>
#include <string_view>

namespace qvm {

WorkerTiming ProgramTiming() {
    const char* fast = std::getenv("QVM_TEST_FAST_TIMING");
    return fast != nullptr && std::string_view(fast) == "1" ? FastWorkerTiming() : WorkerTiming{};
}

} // namespace qvm
