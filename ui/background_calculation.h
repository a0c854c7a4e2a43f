// Long work (the steps of a Calculus command, a table build) on a worker
// thread, while the user-interface thread keeps serving its windows: they
// are repainted, the progress window shows the step and the progress within
// it, and its Interrupt button is answered at once. The worker's messages
// and questions reach the user through the message sink, which hands them
// to the user-interface thread.
#pragma once

#include <functional>

class CInterrupt;

// Runs `work` on a worker thread with `window` as the current calculation
// progress, and returns what it returned (0 when it threw). Returns when
// the worker has ended, after closing an interrupt question still open
// (window.EndedWhileAsked() then tells the final message); the caller
// closes `window` before that message. Call it on the user-interface
// thread.
int RunOffUserInterfaceThread(CInterrupt& window, const std::function<int()>& work);
