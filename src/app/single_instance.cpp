#include "app/single_instance.h"

#include <QLocalSocket>
#include <QWidget>

#include <cstdio>

#include "platform/private_folder.h"

namespace {

constexpr int kAnswerMilliseconds = 2000;

}  // namespace

SingleInstance::SingleInstance(std::string folder) {
  if (folder.empty()) {
    std::string error;
    folder = platform::PrivateRuntimeFolder(&error);
    if (folder.empty()) {
      std::fprintf(stderr, "tesmira: cannot tell whether another copy runs: %s\n", error.c_str());
      return;
    }
  }
  name_ = QString::fromLocal8Bit(folder) + QStringLiteral("/tesmira.instance");
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* caller = server_.nextPendingConnection()) {
      connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
      caller->disconnectFromServer();
      Q_EMIT laterStart();
    }
  });
}

bool SingleInstance::Claim() {
  if (name_.isEmpty()) return true;
  // No access options: with them Qt binds elsewhere and renames the socket into place, over
  // a running copy's. The folder is this user's alone, which is what keeps others out.
  if (server_.listen(name_)) return true;
  QLocalSocket probe;
  probe.connectToServer(name_);
  if (probe.waitForConnected(kAnswerMilliseconds)) {
    // The running copy shows itself when it hears of us; wait until it has.
    probe.waitForDisconnected(kAnswerMilliseconds);
    return false;
  }
  // A socket left by a copy that was killed: nobody answers on it.
  QLocalServer::removeServer(name_);
  if (server_.listen(name_)) return true;
  std::fprintf(stderr, "tesmira: cannot answer later starts: %s\n",
               server_.errorString().toLocal8Bit().constData());
  return true;
}

void SingleInstance::RaiseOnLaterStarts(QWidget* window) {
  connect(this, &SingleInstance::laterStart, window, [window] {
    window->showNormal();
    window->raise();
    window->activateWindow();
  });
}
