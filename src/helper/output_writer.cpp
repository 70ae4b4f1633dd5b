/*
 * Keeps records bound for the caller's descriptor in a buffer and writes them without blocking.
 * The constructor sets O_NONBLOCK and keeps the old flags so that Finish can restore them.
 * pending_ holds encoded records, and sent_ marks how much of it the descriptor has taken. Forward
 * caps engine output at limit_ and counts the excess in dropped_, which NoteDropped later turns
 * into one "say" record. Flush writes until the descriptor would block or fails.
 */
#include "helper/output_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "helper/helper_rules.h"
#include "tunnel/helper_stream.h"

namespace helper {

OutputWriter::OutputWriter(int fd, std::size_t limit) : fd_(fd), limit_(limit) {
  flags_ = ::fcntl(fd_, F_GETFL);
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
    ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  } else {
    // flags_ stays -1 when the flags cannot be read or O_NONBLOCK was already set, so Finish
    // leaves the flags alone.
    flags_ = -1;  // nothing to give back
  }
}

OutputWriter::~OutputWriter() { Finish(0); }

void OutputWriter::Queue(std::string_view bytes) {
  if (bytes.empty() || gone_) return;
  // Sent bytes are let go of once they are half the buffer, so the copy stays cheap.
  if (sent_ > 0 && sent_ >= pending_.size() / 2) {
    pending_.erase(0, sent_);
    sent_ = 0;
  }
  pending_.append(bytes);
}

void OutputWriter::NoteDropped() {
  if (dropped_ == 0) return;
  const std::size_t dropped = dropped_;
  dropped_ = 0;
  Queue(tunnel::EncodeHelperRecord("say", DroppedLine(dropped)));
}

void OutputWriter::Forward(std::string_view bytes) {
  if (gone_ || bytes.empty()) return;
  Flush();
  // held is what the caller has not yet taken, and room is how much more engine output fits under
  // limit_; room is 0 once held reaches limit_.
  const std::size_t held = pending_.size() - sent_;
  const std::size_t room = held < limit_ ? limit_ - held : 0;
  // The dropped notice is queued before the new output, so it appears where the loss happened.
  if (dropped_ > 0 && room > 0) NoteDropped();
  // Whole records only: what does not fit is dropped, never a record cut short.
  const std::size_t taken = std::min(room, bytes.size());
  for (std::size_t at = 0; at < taken; at += tunnel::kMaxRecordPayload) {
    Queue(tunnel::EncodeHelperRecord(
        "log", bytes.substr(at, std::min(tunnel::kMaxRecordPayload, taken - at))));
  }
  // Whatever did not fit is counted, and the next call with room reports it.
  dropped_ += bytes.size() - taken;
  Flush();
}

void OutputWriter::Say(std::string_view line) { Send("say", line); }

void OutputWriter::Send(std::string_view kind, std::string_view payload, bool droppable) {
  if (gone_) return;
  // Only droppable events wait for room. Other events are queued even past limit_.
  if (droppable && pending_.size() - sent_ >= limit_) {
    Flush();
    if (pending_.size() - sent_ >= limit_) return;
  }
  NoteDropped();
  Queue(tunnel::EncodeHelperRecord(kind, payload));
  Flush();
}

bool OutputWriter::Flush() {
  while (!gone_ && Pending()) {
    const ssize_t n = ::write(fd_, pending_.data() + sent_, pending_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A zero-length write or any other error marks the end as gone for good, and every later call
    // does nothing.
    gone_ = true;
  }
  if (!Pending() || gone_) {
    pending_.clear();
    sent_ = 0;
  }
  return !gone_;
}

void OutputWriter::Finish(int milliseconds) {
  NoteDropped();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Flushes and then polls for writability, until everything is taken, the end is gone, the
  // deadline passes or poll fails. With 0 milliseconds, as the destructor passes, this makes one
  // flush attempt.
  while (Flush() && Pending()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd out{fd_, POLLOUT, 0};
    if (::poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  flags_ = -1;
}

}  // namespace helper
