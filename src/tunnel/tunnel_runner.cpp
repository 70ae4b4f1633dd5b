#include "tunnel/tunnel_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "tunnel/engine_command.h"
#include "tunnel/engine_error_line.h"
#include "tunnel/engine_launcher.h"
#include "tunnel/helper_stream.h"
#include "tunnel/log_watcher.h"

namespace tunnel {

std::atomic<ConnectionState> connectionState{ConnectionState::Idle};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> pollMilliseconds{kLogPollMilliseconds};
std::atomic<bool> threadCreationFails{false};
std::atomic<uint64_t> readerCycles{0};
std::atomic<uint64_t> bytesRead{0};

// One engine this program started, shared by its reader (which owns the process and reaps it)
// and StopEngine.
struct Engine {
  explicit Engine(std::unique_ptr<LaunchedEngine> launched) : launched(std::move(launched)) {}
  platform::ChildProcess& Process() { return launched->Process(); }

  std::unique_ptr<LaunchedEngine> launched;
  // Wakes the reader when the engine is asked to end, so that it starts counting the grace.
  platform::WakeEvent wake;
  int graceMilliseconds = kEngineGraceMilliseconds;
  std::atomic<bool> stopRequested{false};
  Clock::time_point forceAt{};  // guarded by the registry's mutex
  bool forced = false;          // the reader's own from here on
  bool abandoned = false;
};

// Threads, engines and the shutdown flag share one lock; a shutdown wakes the readers through
// their engines' stop requests.
struct Registry {
  std::mutex mutex;
  bool shuttingDown = false;

  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::shared_ptr<Engine>> engines;
  // Connection attempts so far; every attempt up to stoppedThrough has been told to stop,
  // including one whose engine has not started yet.
  uint64_t attempts = 0;
  uint64_t stoppedThrough = 0;
  // The helper, through elevation where needed, unless a test chose otherwise.
  std::shared_ptr<EngineLauncher> launcher;
  // Attempts whose reader has not finished: an engine is running or about to.
  int live = 0;
  // The dialog wants the byte counts (its status tip shows).
  bool figuresWanted = false;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// While the program ends, the readers say nothing to the dialog but the wait cursor's end.
bool ShuttingDown() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.shuttingDown;
}

// Joins workers that have finished, so repeated connections do not pile up threads.
void ReapFinishedWorkers() {
  Registry& r = TheRegistry();
  std::vector<std::unique_ptr<Registry::Worker>> finished;
  {
    std::lock_guard lock(r.mutex);
    for (auto it = r.workers.begin(); it != r.workers.end();) {
      if ((*it)->done.load()) {
        finished.push_back(std::move(*it));
        it = r.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : finished) worker->thread.join();
}

// Starts a joinable thread that the registry keeps until it is joined.
bool AddThread(std::function<void()> body) {
  ReapFinishedWorkers();
  auto worker = std::make_unique<Registry::Worker>();
  Registry::Worker* raw = worker.get();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  try {
    worker->thread = std::thread([raw, body = std::move(body)] {
      body();
      raw->done.store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  r.workers.push_back(std::move(worker));
  return true;
}

std::shared_ptr<EngineLauncher> CurrentLauncher() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.launcher) r.launcher = MakeLauncherForThisProcess();
  return r.launcher;
}

// Under the registry's lock.
void RequestStopLocked(Engine& engine) {
  engine.forceAt = Clock::now() + std::chrono::milliseconds(engine.graceMilliseconds);
  engine.stopRequested.store(true);
  engine.launched->RequestStop();
  engine.wake.Signal();
}

void RegisterEngine(const std::shared_ptr<Engine>& engine, uint64_t attempt) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.engines.push_back(engine);
  // An engine that comes up while the program is ending, or after its attempt was ended, is
  // told to end at once.
  if (r.shuttingDown || attempt <= r.stoppedThrough) {
    RequestStopLocked(*engine);
  } else if (r.figuresWanted) {
    engine->launched->SendCommand("figures on");
  }
}

// A helper whose output cannot be read any more cannot be trusted with the tunnel: the attempt
// ends with that reason, as an engine that ended would.
void GiveUpOnEngine(Engine& engine, TunnelSignals& events, const std::string& reason) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (engine.stopRequested.load() || r.shuttingDown) return;
  Q_EMIT events.engineEnded(reason);
  RequestStopLocked(engine);
}

// The reader's last act: no engine of this attempt runs any more, nor its helper. When it was
// the last, no helper of this program holds a firewall table any more either: the dialog hears
// so (outside the lock, for a handler connected directly).
void EndAttempt(const std::shared_ptr<Engine>& engine, TunnelSignals* events = nullptr) {
  bool last = false;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (engine) std::erase(r.engines, engine);
    last = --r.live == 0 && !r.shuttingDown;
  }
  if (last && events != nullptr) Q_EMIT events->helpersEnded();
}

// Forces an engine that was asked to end and is still running after its grace period. One that
// cannot be forced (it runs as root) is given one more grace period and then left, with a
// message, rather than keep the program from ending.
void EnforceStop(Engine& engine) {
  if (!engine.stopRequested.load() || engine.abandoned) return;
  Clock::time_point forceAt;
  {
    std::lock_guard lock(TheRegistry().mutex);
    forceAt = engine.forceAt;
  }
  if (Clock::now() < forceAt) return;
  if (!engine.forced) {
    engine.forced = true;
    if (engine.launched->ForceStop()) return;
    std::lock_guard lock(TheRegistry().mutex);
    engine.forceAt = Clock::now() + std::chrono::milliseconds(engine.graceMilliseconds);
    return;
  }
  if (!engine.launched->ForceStop()) engine.abandoned = true;
}

// Until the engine writes, ends or is asked to end: an idle connection costs no wake-ups. Only
// a stop under way has a time limit, its grace period; only a system without process
// descriptors has to look now and then.
int WaitMilliseconds(const Engine& engine, bool haveEndDescriptor) {
  int limit = haveEndDescriptor ? -1 : pollMilliseconds.load();
  if (engine.stopRequested.load() && !engine.abandoned) {
    Clock::time_point forceAt;
    {
      std::lock_guard lock(TheRegistry().mutex);
      forceAt = engine.forceAt;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(forceAt - Clock::now()).count() + 1;
    const int grace = static_cast<int>(std::max<long long>(0, left));
    limit = limit < 0 ? grace : std::min(limit, grace);
  }
  return limit;
}

// Reads everything waiting in the pipe; false when the pipe fails.
bool Drain(int fd, long waiting, std::string& chunk) {
  chunk.clear();
  chunk.resize(static_cast<size_t>(waiting));
  size_t got = 0;
  while (got < chunk.size()) {
    const long n = platform::ReadFile(fd, chunk.data() + got, chunk.size() - got);
    if (n <= 0) {
      chunk.resize(got);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  bytesRead.fetch_add(got);
  return true;
}

// What the helper's records mean to the dialog, record by record.
class HelperOutput {
 public:
  explicit HelperOutput(TunnelSignals& events) : events_(events) {}

  // Records from the helper's standard output; false once its stream is broken.
  bool Feed(std::string_view bytes) {
    records_.clear();
    const bool whole = stream_.Feed(bytes, &records_);
    for (const HelperRecord& record : records_) Take(record);
    return whole;
  }
  // The elevation command's own complaints, on the helper's standard error.
  void FeedErrors(std::string_view bytes) { elevation_.Feed(bytes); }
  // The helper said its engine has ended.
  bool EngineEnded() const { return engineEnded_; }

  // Why the engine ended: what the helper and the engine said, else what the elevation command
  // said (the helper then never ran).
  std::string Reason() {
    errorLine_.Finish();
    elevation_.Finish();
    std::string reason = errorLine_.Reason();
    return reason.empty() ? elevation_.Reason() : reason;
  }

 private:
  void Take(const HelperRecord& record) {
    if (record.kind == "log") {
      errorLine_.Feed(record.payload);
      if (watcher_.Feed(record.payload, connectionState.load()) == TunnelEvent::Down) {
        if (!ShuttingDown()) Q_EMIT events_.tunnelDown(std::string(watcher_.Failure()));
      }
    } else if (record.kind == "say") {
      errorLine_.AddLine(record.payload);
    } else if (record.kind == "state") {
      EngineState state;
      if (DecodeEngineState(record.payload, &state)) TakeState(state);
    } else if (record.kind == "bytes") {
      uint64_t in = 0, out = 0;
      if (DecodeByteCounts(record.payload, &in, &out) && !ShuttingDown()) {
        Q_EMIT events_.byteCounts(in, out);
      }
    } else if (record.kind == "dns") {
      std::vector<std::string> servers;
      if (DecodeDnsServers(record.payload, &servers) && !ShuttingDown()) {
        Q_EMIT events_.dnsServers(servers);
      }
    } else if (record.kind == "dnsfail") {
      dnsFailure_ = ShortText(record.payload);
    } else if (record.kind == "ended") {
      // The helper may stay after its engine, keeping its firewall table until told to stop.
      engineEnded_ = true;
    }
    // Kinds of a newer helper: nothing for the dialog.
  }

  void TakeState(const EngineState& state) {
    if (ShuttingDown()) return;
    Q_EMIT events_.engineState(state);
    if (state.name == "CONNECTED") {
      Q_EMIT events_.tunnelUp();
      // Names are looked up outside the tunnel: the user hears of it once, when connected.
      if (!dnsFailure_.empty() && !dnsReported_) {
        dnsReported_ = true;
        Q_EMIT events_.messageBox(
            "Connected, but the VPN's DNS servers could not be set: " + dnsFailure_,
            platform::ProgramTitle());
      }
    } else if (state.name == "RECONNECTING") {
      Q_EMIT events_.tunnelReconnecting(state.reason);
    }
  }

  // A line of the helper's for a box: printable, one line, not too long.
  static std::string ShortText(std::string_view text) {
    std::string line(text.substr(0, 512));
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return line;
  }

  TunnelSignals& events_;
  HelperStreamReader stream_;
  std::vector<HelperRecord> records_;
  LogWatcher watcher_;
  EngineErrorLine errorLine_;
  EngineErrorLine elevation_;
  std::string dnsFailure_;
  bool dnsReported_ = false;
  bool engineEnded_ = false;
};

void LogReader(const EngineJob& job, TunnelSignals& events) {
  Q_EMIT events.waitCursor(true);

  platform::PipeEnds pipe;
  platform::PipeEnds errors;
  if (platform::CreatePipe(pipe) != 0 || platform::CreatePipe(errors) != 0) {
    platform::CloseDescriptor(pipe.read);
    platform::CloseDescriptor(pipe.write);
    if (!ShuttingDown()) Q_EMIT events.messageBox(kPipeErrorText, platform::ProgramTitle());
    EndAttempt(nullptr, &events);
    Q_EMIT events.waitCursor(false);
    return;
  }

  const std::shared_ptr<EngineLauncher> launcher = CurrentLauncher();
  std::string startError;
  std::unique_ptr<LaunchedEngine> launched =
      launcher->Start(job, pipe.write, errors.write, &startError);
  // Only the engine writes to the pipes; without our copies of those ends their ends are seen.
  platform::CloseDescriptor(pipe.write);
  platform::CloseDescriptor(errors.write);
  if (!launched) {
    platform::CloseDescriptor(pipe.read);
    platform::CloseDescriptor(errors.read);
    // Waiting out the time-out would only hide why nothing started.
    {
      std::lock_guard lock(TheRegistry().mutex);
      if (!TheRegistry().shuttingDown && job.attempt > TheRegistry().stoppedThrough) {
        Q_EMIT events.engineEnded(startError);
      }
    }
    EndAttempt(nullptr, &events);
    Q_EMIT events.waitCursor(false);
    return;
  }
  auto engine = std::make_shared<Engine>(std::move(launched));
  engine->graceMilliseconds = launcher->GraceMilliseconds();
  RegisterEngine(engine, job.attempt);

  HelperOutput output(events);
  // The helper's records, then the elevation command's text; each read until its end.
  int fds[2] = {pipe.read, errors.read};
  bool reading[2] = {true, true};
  bool atEnd[2] = {false, false};
  bool trusted = true;
  bool endReported = false;
  std::string chunk;
  const int endFd = engine->Process().EndDescriptor();
  for (;;) {
    bool drained = false;
    for (int i = 0; i < 2; ++i) {
      if (!reading[i]) continue;
      const long waiting = platform::BytesWaiting(fds[i]);
      if (waiting > 0) {
        reading[i] = Drain(fds[i], waiting, chunk);
        drained = true;
        // An engine asked to end has nothing more to say to the dialog.
        if (chunk.empty() || engine->stopRequested.load()) continue;
        if (i == 1) {
          output.FeedErrors(chunk);
        } else if (trusted && !output.Feed(chunk)) {
          trusted = false;
          GiveUpOnEngine(*engine, events, "the engine helper's output could not be read");
        } else if (output.EngineEnded() && !endReported) {
          // Told at once: a helper that blocks traffic stays until the dialog says stop.
          endReported = true;
          Registry& r = TheRegistry();
          std::lock_guard lock(r.mutex);
          if (!engine->stopRequested.load() && !r.shuttingDown) {
            Q_EMIT events.engineEnded(output.Reason());
          }
        }
      } else if (waiting < 0 || atEnd[i]) {
        // Readable yet empty: the writer has closed its end.
        reading[i] = false;
      }
    }
    if (drained) continue;
    // After a pipe failure nothing more can be read, but the engine is still ours to reap and,
    // when asked, to end.
    if (engine->Process().HasEnded()) {
      // Its last words may have come after the look at the pipes.
      if ((reading[0] && platform::BytesWaiting(fds[0]) > 0) ||
          (reading[1] && platform::BytesWaiting(fds[1]) > 0)) {
        continue;
      }
      break;
    }
    EnforceStop(*engine);
    if (engine->abandoned) break;
    readerCycles.fetch_add(1);
    const int ready = platform::WaitForAny(
        {reading[0] ? fds[0] : -1, reading[1] ? fds[1] : -1, endFd, engine->wake.Descriptor()},
        WaitMilliseconds(*engine, endFd >= 0));
    for (int i = 0; i < 2; ++i) atEnd[i] = ready == i && platform::BytesWaiting(fds[i]) == 0;
    engine->wake.Clear();
  }
  readerCycles.fetch_add(1);
  platform::CloseDescriptor(pipe.read);
  platform::CloseDescriptor(errors.read);
  if (engine->abandoned) {
    const std::string text = "The engine (process " + std::to_string(engine->Process().Pid()) +
                             ") did not stop. It runs as root: end it as an administrator.";
    std::fprintf(stderr, "tesmira: %s\n", text.c_str());
    if (!ShuttingDown()) Q_EMIT events.messageBox(text, "Error");
  }

  // An engine that ended unasked leaves the dialog believing in a tunnel or an attempt that is
  // gone; it hears of it with the engine's own reason. StopEngine sets stopRequested under the
  // same lock, so an engine that was asked to end is never reported.
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!endReported && !engine->stopRequested.load() && !r.shuttingDown) {
      std::string reason = output.Reason();
      // pkexec's own refusals (126: not authorised or dismissed, 127: no authority) may say
      // nothing else; the helper never ends with these.
      if (const int code = engine->Process().ExitCode(); code == 126 || code == 127) {
        reason +=
            (reason.empty() ? "(exit status " : " (exit status ") + std::to_string(code) + ")";
      }
      Q_EMIT events.engineEnded(reason);
    }
  }
  EndAttempt(engine, &events);
  Q_EMIT events.waitCursor(false);
}

void TunnelStarter(EngineJob job, const std::string& arguments, TunnelSignals& events) {
  // The command line as the first version joined it; the helper builds the one it runs.
  [[maybe_unused]] const std::string commandLine = EngineCommandLine(job.path, arguments);
  connectionState.store(ConnectionState::Connecting);
  // A reader that cannot be created leaves the state at Connecting for the dialog's time-out to
  // end.
  if (!AddThread([job = std::move(job), &events] { LogReader(job, events); })) {
    EndAttempt(nullptr, &events);
  }
}

}  // namespace

bool CreateTunnelStarter(TunnelSignals& events) {
  if (threadCreationFails.load()) return false;
  Registry& r = TheRegistry();
  uint64_t attempt = 0;
  {
    std::lock_guard lock(r.mutex);
    attempt = ++r.attempts;
    ++r.live;
  }
  // The starter gets its own copies, so a later Connect cannot change them under it.
  EngineJob job{attempt, engineRequest, enginePath, engineArgumentVector};
  const bool created =
      AddThread([job = std::move(job), arguments = engineArguments, &events]() mutable {
        TunnelStarter(std::move(job), arguments, events);
      });
  if (!created) EndAttempt(nullptr);
  return created;
}

bool StopEngine() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.stoppedThrough = r.attempts;
  for (const auto& engine : r.engines) {
    if (!engine->stopRequested.load()) RequestStopLocked(*engine);
  }
  return r.live > 0;
}

bool RequestEngineRestart() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  bool asked = false;
  for (const auto& engine : r.engines) {
    if (engine->stopRequested.load()) continue;
    engine->launched->SendCommand("restart");
    asked = true;
  }
  return asked;
}

void SetFiguresWanted(bool wanted) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (r.figuresWanted == wanted) return;
  r.figuresWanted = wanted;
  for (const auto& engine : r.engines) {
    if (!engine->stopRequested.load()) {
      engine->launched->SendCommand(wanted ? "figures on" : "figures off");
    }
  }
}

void JoinTunnelThreads() {
  Registry& r = TheRegistry();
  for (;;) {
    std::vector<std::unique_ptr<Registry::Worker>> workers;
    {
      std::lock_guard lock(r.mutex);
      workers.swap(r.workers);
    }
    // A starter may add its reader while it is being joined: go round until none is left.
    if (workers.empty()) return;
    for (auto& worker : workers) worker->thread.join();
  }
}

void ShutdownTunnel() {
  Registry& r = TheRegistry();
  {
    std::lock_guard lock(r.mutex);
    r.shuttingDown = true;
  }
  StopEngine();
  JoinTunnelThreads();
  std::lock_guard lock(r.mutex);
  r.shuttingDown = false;
}

std::string ErrorReportText(const std::string& operation, int error) {
  return operation + " failed with error " + std::to_string(error) + ": " +
         platform::SystemErrorText(error);
}

void SetLogPollIntervalForTesting(int milliseconds) { pollMilliseconds.store(milliseconds); }
void SetEngineLauncher(std::shared_ptr<EngineLauncher> launcher) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.launcher = std::move(launcher);
}
void SetThreadCreationFailsForTesting(bool fails) { threadCreationFails.store(fails); }
uint64_t ReaderCyclesForTesting() { return readerCycles.load(); }
uint64_t BytesReadForTesting() { return bytesRead.load(); }

}  // namespace tunnel
