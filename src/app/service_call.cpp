#include "app/service_call.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

void ServiceCall::Start(QObject* context, Work work) {
  Cancel();
  cancel_ = false;
  busy_ = true;
  const unsigned generation = ++generation_;
  thread_ = std::thread([this, context, generation, work = std::move(work)] {
    std::function<void()> done = work(cancel_);
    if (cancel_) return;
    // Delivered only if this call is still the current one when its turn comes: a result
    // queued before a Cancel must not reach a dialog that has moved on.
    QMetaObject::invokeMethod(
        context,
        [this, generation, done = std::move(done)] {
          if (generation != generation_ || cancel_) return;
          busy_ = false;
          if (thread_.joinable()) thread_.join();
          if (done) done();
        },
        Qt::QueuedConnection);
  });
}

void ServiceCall::Cancel() {
  cancel_ = true;
  busy_ = false;
  if (thread_.joinable()) thread_.join();
  ++generation_;
}
