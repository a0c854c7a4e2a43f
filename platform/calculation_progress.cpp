/*
 * Holds the current progress in one atomic pointer; each scope swaps its own in and puts the
 * previous one back when it ends.
 */
#include "platform/calculation_progress.h"

#include <atomic>

namespace {

std::atomic<CalculationProgress*> g_current{nullptr};

}  // namespace

CalculationProgress& CurrentCalculationProgress() {
  // Returned while none is installed; its base methods do nothing.
  static CalculationProgress silent;
  CalculationProgress* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : silent;
}

ScopedCalculationProgress::ScopedCalculationProgress(CalculationProgress* progress)
    : previous_(g_current.exchange(progress, std::memory_order_acq_rel)) {}

// Restores the pointer saved at construction, so scopes must end in the reverse order of their
// start.
ScopedCalculationProgress::~ScopedCalculationProgress() { g_current.store(previous_, std::memory_order_release); }
