// The real program started twice in one user session: the second start hands over to the first
// and ends, before it has touched a file of the first's. Run on the offscreen platform and, as
// test_single_instance_on_x, on a real X server.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/refservice/refservice_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start(testsupport::RefService::SampleList(), {})) << service_.Error();
    setenv("TESMIRA_SERVICE_URL", service_.BaseUrl().c_str(), 1);
    // This session's copies meet here, and no other test's.
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    unsetenv("TESMIRA_SERVICE_URL");
    unsetenv("XDG_RUNTIME_DIR");
  }

  testsupport::RefService service_;
  testsupport::TempDir runtime_{"tesmira-runtime"};
  testsupport::TempDir work_{"tesmira-twice"};
};

TEST_F(SingleInstance, ASecondStartEndsAndLeavesTheFirstCopysFilesAlone) {
  testsupport::ChildProcess first;
  std::string error;
  ASSERT_TRUE(first.Start({{TESMIRA_PROGRAM}, work_.Path()}, &error)) << error;
  for (int i = 0; i < 200 && service_.Requests().size() < 2; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(service_.Requests().size(), 2u) << first.Output();
  // As a connected copy has them.
  work_.Write("Tesmira.upw", "alice\r\nsecret", fs::perms(0600));
  work_.Write("tesm.tfg", "1\tthe first copy's\r\n");

  testsupport::ChildProcess second;
  ASSERT_TRUE(second.Start({{TESMIRA_PROGRAM}, work_.Path()}, &error)) << error;
  const std::optional<int> status = second.WaitExit(30s);
  ASSERT_TRUE(status.has_value()) << second.Output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << second.Output();
  EXPECT_NE(second.Output().find("already running"), std::string::npos) << second.Output();
  EXPECT_EQ(testsupport::ReadFileBytes(work_.Path() / "Tesmira.upw"), "alice\r\nsecret");
  EXPECT_EQ(testsupport::ReadFileBytes(work_.Path() / "tesm.tfg"), "1\tthe first copy's\r\n");
  EXPECT_EQ(service_.Requests().size(), 2u);  // the second asked the service nothing

  // Once the first has ended, a start is a first start again.
  const int ended = first.Stop(SIGTERM, 10s);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended << first.Output();
  testsupport::ChildProcess third;
  ASSERT_TRUE(third.Start({{TESMIRA_PROGRAM}, work_.Path()}, &error)) << error;
  for (int i = 0; i < 200 && service_.Requests().size() < 4; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service_.Requests().size(), 4u) << third.Output();
  third.Stop(SIGTERM, 10s);
}

}  // namespace
