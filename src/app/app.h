#pragma once

#include <memory>

class CopenvpnDlg;
class SingleInstance;
class QSocketNotifier;

// The application object: prepares the framework and runs the main dialog modally.
class CopenvpnApp {
 public:
  // Returns false: the program ends once the dialog has ended. Later starts of the program,
  // which `instance` hears of, bring the dialog to the front.
  bool InitInstance(SingleInstance* instance = nullptr);
};

// SIGINT, SIGTERM and SIGHUP (the session ending) close `dialog` at once, asking nothing, so
// that Disconnect runs first, for as long as the returned notifier lives.
std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(CopenvpnDlg& dialog);
