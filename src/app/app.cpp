/*
 * Runs the main dialog: InitInstance lets later starts of the program raise it, closes it without
 * asking when the session commits its data or a termination signal arrives, runs it modally and
 * returns false. CloseOnTerminationSignals watches the descriptor that the platform layer gives
 * for those signals.
 */
#include "app/app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <memory>

#include "app/openvpn_dlg.h"
#include "app/single_instance.h"
#include "platform/termination_signals.h"

bool CopenvpnApp::InitInstance(SingleInstance* instance) {
  // The common controls and the control container need no preparation here.
  QCoreApplication::setOrganizationName(QString::fromUtf8(
      "\xE5\xBA\x94\xE7\x94\xA8\xE7\xA8\x8B\xE5\xBA\x8F\xE5\x90\x91\xE5\xAF\xBC\xE7\x94\x9F\xE6\x88"
      "\x90\xE7\x9A\x84\xE6\x9C\xAC\xE5\x9C\xB0\xE5\xBA\x94\xE7\x94\xA8\xE7\xA8\x8B\xE5\xBA\x8F"));

  CopenvpnDlg dialog;
  if (instance != nullptr) instance->RaiseOnLaterStarts(&dialog);
  // The session's end does not wait for an answer: it disconnects and ends, asking nothing.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &dialog,
                   [&dialog](QSessionManager&) { dialog.CloseNow(); });
  // Declared after the dialog, so it is destroyed before it, and it keeps watching for the whole
  // modal run.
  const std::unique_ptr<QSocketNotifier> notifier = CloseOnTerminationSignals(dialog);
  dialog.DoModal();
  return false;
}

std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(CopenvpnDlg& dialog) {
  const int notices = platform::RedirectTerminationSignals();
  // A negative descriptor means no notifier, so signals then do not close the dialog this way.
  if (notices < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(notices, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &dialog, [&dialog, notices] {
    platform::TakeTerminationNotice(notices);
    dialog.CloseNow();
  });
  return notifier;
}
