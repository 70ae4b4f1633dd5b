/*
 * Implements TunnelEngine by forwarding to the tunnel module's process-wide functions, keeping per
 * engine only the chosen server, the leak-protection choices and the signals. WriteProfileFiles
 * must run before PrepareEngineCommand, which builds the engine request from the server it stored.
 * The free functions at the end expose the process-wide state, the launcher choice and shutdown.
 */
#include "app/tunnel_engine.h"

#include "app/driver_commands.h"
#include "platform/system.h"
#include "service/account.h"
#include "tunnel/engine_command.h"
#include "tunnel/engine_launcher.h"
#include "tunnel/profile_files.h"
#include "tunnel/tunnel_runner.h"

namespace {

class Engine : public TunnelEngine {
 public:
  void InstallDriver(QWidget* owner) override { ::InstallDriver(owner); }
  void UninstallDriver(QWidget* owner) override { ::UninstallDriver(owner); }

  std::string WriteProfileFiles(const ServerAddress& server) override {
    server_ = server;
    // Without a password the engine could only be refused, in words that hide where to look.
    if (UpToZero(tunnelPassword).empty()) return NoPasswordText(UpToZero(accountName));
    // The three files are written in order and the first error stops the rest; an empty string
    // means success.
    for (std::string error : {tunnel::WriteClientProfile(server.ip, server.port),
                              tunnel::WriteCertificateFile(), tunnel::WriteCredentialsFile()}) {
      if (!error.empty()) return error;
    }
    return {};
  }
  void PrepareEngineCommand() override {
    tunnel::PrepareEngine(platform::ProgramFolder(), tunnel::WorkingFolder(),
                          platform::IsWow64Process());
    tunnel::engineRequest = {
        server_.ip,    server_.port,      UpToZero(accountName), UpToZero(tunnelPassword),
        blockOutside_, allowLocalNetwork_};
  }
  // Reports the choice sent in the last prepared request, not one set later by SetLeakProtection.
  bool BlocksTraffic() const override { return tunnel::engineRequest.blockOutside; }
  void SetLeakProtection(bool blockOutside, bool allowLocalNetwork) override {
    blockOutside_ = blockOutside;
    allowLocalNetwork_ = allowLocalNetwork;
  }
  bool CreateTunnelStarter() override { return tunnel::CreateTunnelStarter(signals_); }
  bool StopEngine() override { return tunnel::StopEngine(); }
  void DeleteProfileFiles(int attemptsEach) override { tunnel::DeleteProfileFiles(attemptsEach); }
  bool RequestRestart() override { return tunnel::RequestEngineRestart(); }
  tunnel::TunnelSignals& Signals() override { return signals_; }
  void SetFiguresWanted(bool wanted) override { tunnel::SetFiguresWanted(wanted); }

 private:
  // Cuts the text at its first zero byte; text without one comes back whole, since npos as a
  // length takes everything.
  static std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }
  ServerAddress server_;
  // Blocking outside traffic is on until the user chooses otherwise.
  bool blockOutside_ = true;
  bool allowLocalNetwork_ = false;
  tunnel::TunnelSignals signals_;
};

}  // namespace

std::unique_ptr<TunnelEngine> MakeTunnelEngine() { return std::make_unique<Engine>(); }

std::atomic<tunnel::ConnectionState>& ProcessConnectionState() { return tunnel::connectionState; }

void ChooseEngineLauncher() { tunnel::SetEngineLauncher(tunnel::MakeLauncherForThisProcess()); }

void ShutdownTunnel() { tunnel::ShutdownTunnel(); }
