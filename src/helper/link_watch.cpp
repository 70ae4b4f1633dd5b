#include "helper/link_watch.h"

#include <utility>

namespace helper {

void DeadLinkWatch::OnState(const std::string& name, Millis now) {
  connected_ = name == "CONNECTED";
  fired_ = false;
  lastSign_ = now;
}

void DeadLinkWatch::OnBytesIn(uint64_t in, Millis now) {
  // A restarted engine counts from zero again: a change either way is news from the server.
  if (in != lastIn_) lastSign_ = now;
  lastIn_ = in;
}

Millis DeadLinkWatch::Deadline() const {
  return connected_ && !fired_ && pingSeconds_ > 0 ? lastSign_ + ThresholdMillis() : -1;
}

bool DeadLinkWatch::Expired(Millis now) {
  const Millis deadline = Deadline();
  if (deadline < 0 || now < deadline) return false;
  fired_ = true;
  return true;
}

void RouteChangeWatch::SetBaseline(RouteSnapshot snapshot) {
  baseline_ = std::move(snapshot);
  pending_ = false;
}

void RouteChangeWatch::OnChange(Millis now) {
  pending_ = true;
  lastChange_ = now;
}

bool RouteChangeWatch::Settle(const RouteSnapshot& now) {
  pending_ = false;
  if (now == baseline_) return false;
  baseline_ = now;
  return true;
}

}  // namespace helper
