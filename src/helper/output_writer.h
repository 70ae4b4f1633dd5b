#pragma once
// Every byte the helper writes to its caller goes through one writer, which never waits for the
// caller: its standard output is made non-blocking, and what the caller does not take is kept
// in a bounded buffer. Engine output beyond the bound is dropped and said so; the helper's own
// lines are always kept (they are few). A caller that stops reading thus cannot hold the helper
// in a write while it should be stopping the engine.

#include <cstddef>
#include <string>
#include <string_view>

namespace helper {

class OutputWriter {
 public:
  static constexpr std::size_t kLimit = 256 * 1024;

  explicit OutputWriter(int fd, std::size_t limit = kLimit);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // The engine's bytes, unchanged, as far as the buffer holds them.
  void Forward(std::string_view bytes);
  // One line of the helper's own ("tesmira-engine-helper: ..."), given without its line feed;
  // started on a line of its own.
  void Say(std::string_view line);

  // Writes what the caller takes now. False once its end is gone (closed, or failing).
  bool Flush();
  bool Pending() const { return pending_.size() > sent_; }
  bool Gone() const { return gone_; }
  int Fd() const { return fd_; }
  // Waits at most `milliseconds` for the caller to take the rest, then gives the descriptor its
  // flags back.
  void Finish(int milliseconds);

 private:
  void Queue(std::string_view bytes);
  void NoteDropped();

  int fd_;
  std::size_t limit_;
  int flags_ = -1;
  std::string pending_;
  std::size_t sent_ = 0;
  std::size_t dropped_ = 0;
  bool atLineStart_ = true;
  bool gone_ = false;
};

}  // namespace helper
