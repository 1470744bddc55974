/*
 * Keeps a single module-wide hook; setting another replaces it, and setting null turns reporting
 * off again.
 */
#include "support/failure_report.h"

namespace tgz {
namespace {
AllocationFailureReport g_allocation_failure = nullptr;
}  // namespace

void SetAllocationFailureReport(AllocationFailureReport report) { g_allocation_failure = report; }

void ReportAllocationFailure(std::size_t bytes) {
  if (g_allocation_failure) g_allocation_failure(bytes);
}

}  // namespace tgz
