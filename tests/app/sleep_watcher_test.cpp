// Sleep and resume as logind tells them, on a private system bus with a stand-in logind: the
// program hears the resume, once, and only from logind itself.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/sleep_watcher.h"
#include "support/logind/logind_fixture.h"

namespace {

// Lets queued D-Bus signals arrive for a while; the bound only keeps a fault from hanging.
void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

TEST(SleepWatcher, HearsTheResumeFromLogindAlone) {
  if (const std::string why = testsupport::StandInLogind::Unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  testsupport::StandInLogind logind;
  ASSERT_TRUE(logind.Start()) << logind.Error();
  int resumes = 0;
  SleepWatcher watcher([&] { ++resumes; });
  ASSERT_TRUE(watcher.Listening());

  ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
  ASSERT_TRUE(logind.ImpostorPrepareForSleep(false));
  Pump(500);
  EXPECT_EQ(resumes, 0);  // going to sleep, and someone else's word on waking, change nothing

  ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
  QElapsedTimer clock;
  clock.start();
  while (resumes == 0 && clock.elapsed() < 10000) Pump(20);
  EXPECT_EQ(resumes, 1);
}

}  // namespace
