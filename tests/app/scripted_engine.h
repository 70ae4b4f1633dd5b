#pragma once
// For dialog tests that need a connection: Connect's engine is the stand-in engine playing a
// script in the helper's records (by default: up at once, then running until it is told to
// stop), started as this program's own child instead of through the helper.

#include <signal.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tunnel/engine_launcher.h"
#include "tunnel/tunnel_runner.h"

namespace testing_support {

class ScriptedEngineLauncher : public tunnel::EngineLauncher {
 public:
  explicit ScriptedEngineLauncher(
      std::vector<std::string> steps = {"record:state:CONNECTED\\nSUCCESS\\n10.8.0.6\\n\\n\\n",
                                        "hold"})
      : steps_(std::move(steps)) {}

  std::unique_ptr<tunnel::LaunchedEngine> Start(const tunnel::EngineJob& job, int outputFd,
                                                int errorFd, std::string* error) override {
    {
      std::lock_guard lock(mutex_);
      lastRequest_ = job.request;
    }
    std::vector<std::string> arguments = {"openvpn", "framed"};
    arguments.insert(arguments.end(), steps_.begin(), steps_.end());
    auto engine = std::make_unique<Child>();
    if (const int failed =
            engine->Process().Spawn(TESMIRA_STAND_IN_ENGINE, arguments, outputFd, errorFd);
        failed != 0) {
      *error = "the stand-in engine did not start";
      return nullptr;
    }
    return engine;
  }
  int GraceMilliseconds() const override { return 500; }
  // What the last Connect asked the helper for.
  tunnel::EngineRequest LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
  }

 private:
  class Child : public tunnel::LaunchedEngine {
   public:
    void RequestStop() override { process_.Signal(SIGTERM); }
    bool ForceStop() override {
      process_.Signal(SIGKILL);
      return true;
    }
  };
  std::vector<std::string> steps_;
  mutable std::mutex mutex_;
  tunnel::EngineRequest lastRequest_;
};

// Makes every Connect of this test program play the script.
inline std::shared_ptr<ScriptedEngineLauncher> UseScriptedEngine() {
  auto launcher = std::make_shared<ScriptedEngineLauncher>();
  tunnel::SetEngineLauncher(launcher);
  return launcher;
}

}  // namespace testing_support
