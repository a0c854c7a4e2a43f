// The progress display and interruption of a calculation step (the
// interface lives below the table code, which polls it while it loads).
#pragma once

#include "platform/calculation_progress.h"
