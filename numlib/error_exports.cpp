// Exports of the error handler.
#include "numlib/error_handler.h"
#include "numlib/solvara.h"

using namespace solvara;

extern "C" {

void FC_ERSET(const int32_t* IERSVR, const int32_t* IPACT, const int32_t* ISACT) {
  RunExport("FC_ERSET", [&] {
    const int severity = *IERSVR;
    const int print_action = *IPACT;
    const int stop_action = *ISACT;
    // Out-of-range values change no action and are reported as TERMINAL.
    if (severity < 0 || severity > 5 || print_action < -1 || print_action > 2 || stop_action < -1 || stop_action > 2) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_ERSET",
             Format("IERSVR = %d, IPACT = %d, ISACT = %d: IERSVR must be 0 to 5, IPACT and ISACT -1 to 2.", severity,
                    print_action, stop_action));
      return;
    }
    // IERSVR = 0 applies the actions to all five severities; otherwise they apply only to the
    // severity named.
    for (int level = 1; level <= 5; ++level) {
      if (severity == 0 || severity == level) SetActions(level, print_action, stop_action);
    }
  });
}

void FC_ERLAST(int32_t* ITYPE, int32_t* ICODE) {
  // There is no BeginCall here, so the condition left by the previous export is read and kept.
  int severity = 0;
  int code = 0;
  LastCondition(severity, code);
  *ITYPE = severity;
  *ICODE = code;
}

}  // extern "C"
