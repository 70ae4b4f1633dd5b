#pragma once
// For dialog tests that need a connection: Connect's engine is the stand-in engine playing a
// script in the helper's records (by default: up at once, then running until it is told to
// stop), started as this program's own child instead of through the helper.

#include <signal.h>

#include <memory>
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

  std::unique_ptr<tunnel::LaunchedEngine> Start(const tunnel::EngineJob&, int outputFd, int errorFd,
                                                std::string* error) override {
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
};

// Makes every Connect of this test program play the script.
inline void UseScriptedEngine() {
  tunnel::SetEngineLauncher(std::make_shared<ScriptedEngineLauncher>());
}

}  // namespace testing_support
