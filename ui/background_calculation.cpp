#include "ui/background_calculation.h"

#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/address_space.h"
#include "platform/allocation_failure.h"
#include "platform/calculation_progress.h"
#include "platform/captured_failure.h"
#include "platform/messages.h"
#include "ui/interrupt_dialog.h"

int RunOffUserInterfaceThread(CInterrupt& window, const std::function<int()>& work) {
  const ScopedCalculationProgress current(&window);
  QEventLoop loop;
  int result = 0;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        result = work();
      } catch (...) {
        // Nothing leaves the thread's body.
        ShowText(InternalErrorText(std::current_exception()), MB_ICONHAND);
        result = 0;
      }
      // Queued: delivered by the loop below (or by the interrupt question's,
      // which it closes), also when posted before it runs.
      QMetaObject::invokeMethod(
          &loop,
          [&loop, &window] {
            window.OnWorkEnded();
            loop.quit();
          },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // Its stack could not be had (the address space is limited).
    window.OnWorkEnded();
    NoteAllocationFailure(ThreadStackBytes());
    return ReportError(kErrorCantAllocateMemory, "the thread of the calculation");
  }
  loop.exec();
  worker.join();
  return result;
}
