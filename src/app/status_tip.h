#pragma once
// The status label's tip while the connection is up or reconnecting: the server, since when and
// for how long, the bytes each way, the tunnel's address and the DNS servers (the program's own
// rich tooltip), and the same for a screen reader as the label's accessible description.
//
// Nothing polls: the figures come with the helper's events, and the byte counts only while the
// pointer is over the label (or a screen reader is listening), so an idle program stays asleep.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/connection_controller.h"
#include "app/connection_figures.h"
#include "tunnel/helper_stream.h"

class CRichTip;
class QLabel;

class StatusTip : public QObject, public ConnectionObserver {
  Q_OBJECT

 public:
  // `selectedServer` gives the row Connect takes (name, description, IP and port filled in);
  // `wantFigures` asks the engine for byte counts, or for none.
  StatusTip(QLabel* label, CRichTip* tip, std::function<ConnectionFigures()> selectedServer,
            std::function<void(bool)> wantFigures, QObject* parent = nullptr);

  void ConnectionChanged(const ConnectionChange& change) override;
  void OnEngineState(const tunnel::EngineState& state);
  void OnByteCounts(uint64_t received, uint64_t sent);
  void OnDnsServers(const std::vector<std::string>& servers);

  const ConnectionFigures& Figures() const { return figures_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The tip's text and the description from the figures as they are now.
  void Refresh();
  void WantFigures(bool wanted);
  bool Up() const { return figures_.since.has_value(); }

  QLabel* label_;
  CRichTip* tip_;
  std::function<ConnectionFigures()> selectedServer_;
  std::function<void(bool)> wantFigures_;
  ConnectionFigures figures_;
  bool pointerOver_ = false;
  bool wanted_ = false;
};
