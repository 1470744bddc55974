#pragma once
// How the lowest layer reports a failure: through a hook that the diagnostics set when the
// module is loaded, so that support/ never reaches up into the layer that reports. Until
// the hook is set (and in programs without the diagnostics) nothing is reported.
#include <cstddef>

namespace tgz {

using AllocationFailureReport = void (*)(std::size_t bytes);

void SetAllocationFailureReport(AllocationFailureReport report);
void ReportAllocationFailure(std::size_t bytes);  // a block of `bytes` could not be had

}  // namespace tgz
