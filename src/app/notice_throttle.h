#pragma once
// At most one desktop notification per quiet period: one that comes while the last is still
// fresh waits for the period's end, and a newer one takes the place of a waiting one, so a
// flapping tunnel shows its latest state instead of a burst.

#include <functional>
#include <optional>
#include <string>

struct DesktopNotice {
  std::string summary;
  std::string body;
  bool urgent = false;  // the connection is gone: the desktop may keep it until it is read

  bool operator==(const DesktopNotice&) const = default;
};

inline constexpr int kNoticeQuietMilliseconds = 500;

class NoticeThrottle {
 public:
  // `send` delivers a notice; `setTimer(ms)` starts (or restarts) a repeating timer whose ticks
  // come to OnTick, and `killTimer` stops it.
  NoticeThrottle(std::function<void(const DesktopNotice&)> send, std::function<void(int)> setTimer,
                 std::function<void()> killTimer)
      : send_(std::move(send)), setTimer_(std::move(setTimer)), killTimer_(std::move(killTimer)) {}

  void Post(DesktopNotice notice);
  void OnTick();
  // A notice left later than it was handed to `send` (the service was still busy with the one
  // before): the quiet period runs from now.
  void WentOut();

 private:
  std::function<void(const DesktopNotice&)> send_;
  std::function<void(int)> setTimer_;
  std::function<void()> killTimer_;
  bool quiet_ = false;  // a notice went out less than a period ago
  std::optional<DesktopNotice> waiting_;
};
