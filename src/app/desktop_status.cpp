#include "app/desktop_status.h"

#include "app/desktop_notifier.h"

using Kind = ConnectionChange::Kind;

namespace {

// The controller's reasons are parts of its sentences ("the server stopped answering"); a
// notice shows one on its own.
std::string Sentence(std::string text) {
  if (text.empty()) return text;
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (text.find_last_of(".!?") != text.size() - 1) text += '.';
  return text;
}

}  // namespace

TrayState TrayStateAfter(Kind kind) {
  switch (kind) {
    case Kind::kConnecting:
      return TrayState::kConnecting;
    case Kind::kConnected:
      return TrayState::kConnected;
    case Kind::kReconnecting:
      return TrayState::kReconnecting;
    case Kind::kLost:
    case Kind::kFailed:
    case Kind::kDisconnected:
      break;
  }
  return TrayState::kDisconnected;
}

std::optional<DesktopNotice> NoticeFor(const ConnectionChange& change, const std::string& server) {
  switch (change.kind) {
    case Kind::kConnected:
      return DesktopNotice{"Connected", server, false};
    case Kind::kReconnecting:
      return DesktopNotice{"Reconnecting", Sentence(change.reason), false};
    case Kind::kLost:
      return DesktopNotice{"Connection lost", Sentence(change.reason), true};
    case Kind::kFailed:
      return DesktopNotice{"Connection failed", Sentence(change.reason), true};
    case Kind::kConnecting:
    case Kind::kDisconnected:
      break;
  }
  return std::nullopt;
}

void DesktopStatus::ConnectionChanged(const ConnectionChange& change) {
  // The selection may move while connected; the attempt keeps the server it started with.
  if (change.kind == Kind::kConnecting) server_ = selectedServer_();
  tray_.SetState(TrayStateAfter(change.kind), server_);
  if (std::optional<DesktopNotice> notice = NoticeFor(change, server_)) {
    notifier_.Show(std::move(*notice));
  }
}
