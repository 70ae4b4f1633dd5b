#pragma once
// One call to the service at a time on a thread of its own, so that the window stays alive
// however slow the service is. Its result is handed back to the user-interface thread, queued
// like any other event; a call cancelled meanwhile delivers nothing.

#include <atomic>
#include <functional>
#include <thread>

class QObject;

class ServiceCall {
 public:
  // The work gets a flag that turns true when the call is cancelled (its transfer should stop);
  // what it returns runs afterwards on the thread of `context`.
  using Work = std::function<std::function<void()>(const std::atomic<bool>& cancel)>;

  ServiceCall() = default;
  ~ServiceCall() { Cancel(); }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;

  // Starts `work`; a call still under way is cancelled first.
  void Start(QObject* context, Work work);
  // Stops the transfer under way and waits for its thread; nothing of it is delivered later.
  void Cancel();
  // True from Start until its result has been handled or the call was cancelled.
  bool Busy() const { return busy_; }

 private:
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  bool busy_ = false;
  unsigned generation_ = 0;
};
