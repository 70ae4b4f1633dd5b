/*
 * Keeps a ConnectionFigures record up to date from connection changes and engine events, and
 * rebuilds the label's rich tip and accessible description after each change. ConnectionChanged
 * starts the record from the selected server, marks it up or clears it; the engine's state, byte
 * and DNS events fill in details. The event filter and ConnectionChanged together decide through
 * WantFigures whether the engine should send byte counts, and the engine is told only when that
 * wish changes.
 */
#include "app/status_tip.h"

#include <QAccessible>
#include <QDateTime>
#include <QEvent>
#include <QLabel>

#include "widgets/tooltip/rich_tip.h"

using Kind = ConnectionChange::Kind;

StatusTip::StatusTip(QLabel* label, CRichTip* tip,
                     std::function<ConnectionFigures()> selectedServer,
                     std::function<void(bool)> wantFigures, QObject* parent)
    : QObject(parent),
      label_(label),
      tip_(tip),
      selectedServer_(std::move(selectedServer)),
      wantFigures_(std::move(wantFigures)) {
  label_->installEventFilter(this);
}

void StatusTip::ConnectionChanged(const ConnectionChange& change) {
  switch (change.kind) {
    case Kind::kConnecting:
      figures_ = selectedServer_();
      break;
    case Kind::kConnected:
      // Since the connection first came up: a reconnect does not start it again.
      if (!figures_.since) figures_.since = QDateTime::currentSecsSinceEpoch();
      figures_.reconnecting = false;
      figures_.reconnectReason.clear();
      break;
    case Kind::kReconnecting:
      figures_.reconnecting = true;
      figures_.reconnectReason = change.reason;
      break;
    case Kind::kLost:
    case Kind::kFailed:
    case Kind::kDisconnected:
      // Clearing since makes Up false, so the next line stops the byte counts and OnByteCounts
      // ignores any that still arrive.
      figures_ = {};
      break;
  }
  WantFigures(Up() && (pointerOver_ || QAccessible::isActive()));
  Refresh();
}

void StatusTip::OnEngineState(const tunnel::EngineState& state) {
  // Only the CONNECTED state updates the tunnel addresses; any other state leaves them as they
  // were.
  if (state.name != "CONNECTED") return;
  figures_.tunnelIpv4 = state.localIpv4;
  figures_.tunnelIpv6 = state.localIpv6;
  Refresh();
}

void StatusTip::OnByteCounts(uint64_t received, uint64_t sent) {
  if (!Up()) return;
  figures_.bytesIn = received;
  figures_.bytesOut = sent;
  Refresh();
}

void StatusTip::OnDnsServers(const std::vector<std::string>& servers) {
  figures_.dnsServers = servers;
  Refresh();
}

// The counts are asked for as the pointer comes, so the tip shows fresh ones when it appears.
bool StatusTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    pointerOver_ = event->type() == QEvent::Enter;
    WantFigures(Up() && (pointerOver_ || QAccessible::isActive()));
    if (pointerOver_) Refresh();  // "for how long" as of now
  }
  return QObject::eventFilter(watched, event);
}

void StatusTip::WantFigures(bool wanted) {
  // The engine is called only on a change of the wish, so repeated Enter events or reconnects send
  // nothing.
  if (wanted == wanted_) return;
  wanted_ = wanted;
  wantFigures_(wanted);
}

void StatusTip::Refresh() {
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  std::string since;
  if (figures_.since) {
    since = QDateTime::fromSecsSinceEpoch(*figures_.since)
                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                .toStdString();
  }
  // Tip and description are built from the same since text and the same now, so they give the same
  // duration.
  tip_->AddTool(label_, FiguresTipMarkup(figures_, since, now));
  label_->setAccessibleDescription(
      QString::fromUtf8(FiguresDescription(figures_, since, now).c_str()));
}
