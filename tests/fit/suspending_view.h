// A Fit Thread Manager window for the tests of a series of regressions (a
// sign scan, the candidates or steps of a position fit): it records the
// steps shown and interrupts the series at a chosen one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fit/fit_host.h"
#include "fit/fit_thread.h"

namespace fit_test {

// What the Fit Thread Manager's window of a series of regressions showed.
struct SeriesWindowRecord {
  std::vector<std::string> progress;  // the texts of the series' progress, in order
  std::string waitingAt;              // the progress while the worker stood suspended
};

// Suspends the series as it shows a step that begins with `at`, waits until
// the worker stands still, then interrupts it.
class SuspendingView : public FitManagerView {
 public:
  SuspendingView(CInterruptModal& manager, std::string at, SeriesWindowRecord& record)
      : manager_(manager), at_(std::move(at)), record_(record) {}
  int DoModal() override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return suspended_ || ended_; });
      if (ended_) return manager_.Result();
    }
    while (!manager_.m_pFitThread->IsWaitingSuspended()) std::this_thread::yield();
    {
      std::lock_guard lock(mutex_);
      record_.waitingAt = record_.progress.back();
    }
    manager_.OnOK();
    return manager_.Result();
  }
  void EndDialog(int) override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void SetItemText(int id, const std::string& text) override {
    if (id != CInterruptModal::kSeriesProgress) return;
    bool suspend = false;
    {
      std::lock_guard lock(mutex_);
      record_.progress.push_back(text);
      suspend = text.rfind(at_, 0) == 0;
    }
    if (!suspend) return;
    manager_.OnSuspendResume();
    std::lock_guard lock(mutex_);
    suspended_ = true;
    changed_.notify_all();
  }
  void SetCaption(const std::string&) override {}

 private:
  CInterruptModal& manager_;
  const std::string at_;
  SeriesWindowRecord& record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool suspended_ = false, ended_ = false;
};

// A host whose Fit Thread Manager window is a SuspendingView that stops the
// series at `at` and records into `window`.
inline FitHost SuspendingHost(std::string at, SeriesWindowRecord& window) {
  FitHost host;
  host.managerView = [at = std::move(at), &window](CInterruptModal& manager) {
    return std::make_unique<SuspendingView>(manager, at, window);
  };
  return host;
}

}  // namespace fit_test
