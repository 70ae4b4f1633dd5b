// From the dialog's start to its first frame on the screen (offscreen platform), with a healthy
// service beside one that takes the connection and never answers. The window must not wait for
// the service: both figures should be alike, and far below the transfers' time-outs.
//
//   bench_first_frame
//
// Qt's own start-up (fonts, style, the first window) is paid before timing by one dialog that
// is not measured.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <string>

#include "app/openvpn_dlg.h"
#include "platform/message_box.h"
#include "support/refservice/refservice_fixture.h"

namespace {

// Takes connections into its backlog and never reads or answers them.
class SilentService {
 public:
  SilentService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~SilentService() { ::close(fd_); }
  const std::string& BaseUrl() const { return url_; }

 private:
  int fd_ = -1;
  std::string url_;
};

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
  bool painted = false;
};

// Seconds from the dialog's construction to its first paint.
double TimeToFirstFrame() {
  QElapsedTimer clock;
  clock.start();
  CopenvpnDlg dialog;
  FirstPaint paint;
  dialog.installEventFilter(&paint);
  dialog.RunInitialisation();
  dialog.show();
  while (!paint.painted && !clock.hasExpired(60000)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  dialog.CloseNow();  // stops what the service still owes, outside the figure
  return seconds;
}

void Measure(benchmark::State& state, const std::string& url) {
  const testsupport::ScopedWorkDir work("tesmira-bench-frame");
  setenv("TESMIRA_SERVICE_URL", url.c_str(), 1);
  TimeToFirstFrame();
  for (auto _ : state) state.SetIterationTime(TimeToFirstFrame());
}

void BM_FirstFrameHealthyService(benchmark::State& state) {
  testsupport::RefService service;
  if (!service.Start(testsupport::RefService::SampleList(), {})) {
    state.SkipWithError(service.Error().c_str());
    return;
  }
  Measure(state, service.BaseUrl());
}
BENCHMARK(BM_FirstFrameHealthyService)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_FirstFrameSilentService(benchmark::State& state) {
  SilentService service;
  Measure(state, service.BaseUrl());
}
BENCHMARK(BM_FirstFrameSilentService)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
