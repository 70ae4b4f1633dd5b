#pragma once
// Every byte the helper writes to its caller goes through one writer, which never waits for the
// caller: its standard output is made non-blocking, and what the caller does not take is kept
// in a bounded buffer. Engine output beyond the bound is dropped and said so; the helper's own
// lines and events are always kept (they are few). A caller that stops reading thus cannot
// hold the helper in a write while it should be stopping the engine.
//
// What it writes is records (tunnel/helper_stream.h): the engine's output in "log" records,
// the helper's lines in "say" records, its events in records of their own, so that nothing the
// engine or a server prints can pass for one of the helper's.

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
  // One line of the helper's own ("tesmira-engine-helper: ..."), given without its line feed.
  void Say(std::string_view line);
  // One of the helper's events. `droppable` ones (the byte counts, which the next replaces)
  // are dropped as engine output is when the buffer is full.
  void Send(std::string_view kind, std::string_view payload, bool droppable = false);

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
  bool gone_ = false;
};

}  // namespace helper
