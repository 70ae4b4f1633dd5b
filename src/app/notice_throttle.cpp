#include "app/notice_throttle.h"

void NoticeThrottle::Post(DesktopNotice notice) {
  if (quiet_) {
    waiting_ = std::move(notice);
    return;
  }
  quiet_ = true;
  setTimer_(kNoticeQuietMilliseconds);
  send_(notice);
}

void NoticeThrottle::OnTick() {
  if (!waiting_) {
    quiet_ = false;
    killTimer_();
    return;
  }
  // The timer keeps running: this send opens the next quiet period.
  const DesktopNotice notice = std::move(*waiting_);
  waiting_.reset();
  send_(notice);
}

void NoticeThrottle::WentOut() {
  quiet_ = true;
  setTimer_(kNoticeQuietMilliseconds);
}
