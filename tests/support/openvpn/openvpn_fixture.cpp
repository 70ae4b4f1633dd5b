/*
 * Runs a real OpenVPN server for tests. Start checks the prerequisites, signs a fresh server
 * certificate with the build's CA in a temporary folder, and writes a config and a
 * password-checking script there. It then launches openvpn, inside a network namespace if ListenIn
 * named one, and waits for its ready line, trying another port when the chosen one turns out to be
 * taken. When ServeDns gave a domain, dnsmasq is started on the tunnel address once the tunnel is
 * up. ListenIn and ServeDns only store fields that Start reads, so they must come before it; Stop,
 * StopWithNotify and Freeze act on the running children. EnginesBelow walks /proc to find the
 * openvpn processes started under a given ancestor.
 */
#include "support/openvpn/openvpn_fixture.h"

#include <cstdlib>

#include <filesystem>

#include <map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The line openvpn logs once its tunnel is up; Start waits for it in the child's output.
constexpr std::string_view kReady = "Initialization Sequence Completed";

bool Executable(const fs::path& file) { return ::access(file.c_str(), X_OK) == 0; }

// A UDP port that was free a moment ago; openvpn may still lose it to someone else, which
// Start handles by trying again.
int FreeUdpPort() {
  // Binding port 0 on loopback lets the kernel choose, and getsockname reads the choice back; any
  // failure gives 0, which Start reports.
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(sock);
  return port;
}

// A /28 inside 100.64.0.0/10 picked by the port: unique among running servers, and outside
// the private ranges that CI hosts tend to route.
std::string SubnetFor(int port) {
  // Each port gets its own block of 16 addresses. E.g. port 1194: 1194 * 16 = 19104 = 74 * 256 +
  // 160, giving 100.64.74.160. The largest port, 65535, adds 1048560, which stays below 2^22, so
  // the result never leaves the /10.
  const uint32_t base = (100u << 24 | 64u << 16) + static_cast<uint32_t>(port) * 16u;
  return std::to_string(base >> 24) + "." + std::to_string(base >> 16 & 255) + "." +
         std::to_string(base >> 8 & 255) + "." + std::to_string(base & 255);
}

// Double quotes keep paths with blanks whole in an openvpn config.
std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // Inside single quotes only a quote needs care: close, add an escaped quote, reopen; e.g. it's
  // becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The machine's own resolvers, read before the tunnel's DNS replaces them: the DNS server passes
// other names on to them, never to itself.
std::vector<std::string> SystemNameservers() {
  std::vector<std::string> servers;
  // Only lines whose first word is nameserver contribute, and only the word after it.
  std::istringstream in(ReadFileBytes("/etc/resolv.conf"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver") servers.push_back(value);
  }
  return servers;
}

// The argument vector that runs `argv` in the namespace, or as it is when there is none.
std::vector<std::string> InNamespace(const std::string& netns, std::vector<std::string> argv) {
  if (netns.empty()) return argv;
  // ip netns exec runs the rest of the vector inside the named namespace.
  argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", netns});
  return argv;
}

bool StartDnsServer(ChildProcess& process, const std::string& netns, const std::string& listen,
                    const std::string& name, const std::string& address, std::string* error) {
  // dnsmasq answers the one name with the given address, reads neither a hosts file nor
  // resolv.conf, and logs to stderr, where Start looks for "started".
  std::vector<std::string> argv{"/usr/sbin/dnsmasq", "--keep-in-foreground",
                                "--no-hosts",        "--no-resolv",
                                "--user=root",       "--pid-file=",
                                "--bind-dynamic",    "--listen-address=" + listen,
                                "--log-facility=-",  "--address=/" + name + "/" + address};
  for (const std::string& server : SystemNameservers()) argv.push_back("--server=" + server);
  return process.Start({InNamespace(netns, argv), {}, true}, error);
}

}  // namespace

fs::path OpenVpnServer::CaFile() { return TESMIRA_CA_PEM_FILE; }
fs::path OpenVpnServer::OpenVpnProgram() { return TESMIRA_OPENVPN_PROGRAM; }

// Returns the first unmet prerequisite as a message, or an empty string when all of them hold, in
// this order: root, the tun node existing, the tun node opening, openvpn, openssl, a CA key
// configured, the CA files present.
std::string OpenVpnServer::Unavailable() {
  if (::geteuid() != 0)
    return "the OpenVPN server needs root to create its tun device (running as uid " +
           std::to_string(::geteuid()) + ")";
  if (!fs::exists("/dev/net/tun"))
    return "/dev/net/tun is missing (as root: mkdir -p /dev/net && mknod /dev/net/tun c 10 200)";
  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) return std::string("/dev/net/tun cannot be opened: ") + std::strerror(errno);
  ::close(tun);
  if (!Executable(OpenVpnProgram()))
    return "openvpn is not installed (looked for " + OpenVpnProgram().string() + ")";
  if (!Executable(TESMIRA_OPENSSL_PROGRAM))
    return std::string("openssl is not installed (looked for ") + TESMIRA_OPENSSL_PROGRAM + ")";
  if (std::string(TESMIRA_CA_KEY_FILE).empty())
    return "the build uses an outside CA (TESMIRA_CA_PEM) without its private key, so no "
           "server certificate can be signed";
  if (!fs::exists(TESMIRA_CA_KEY_FILE) || !fs::exists(CaFile()))
    return "the demo CA has not been made (" + CaFile().string() + ")";
  return {};
}

OpenVpnServer::~OpenVpnServer() { Stop(); }

// Runs in the temporary folder and waits up to two minutes. The failure message uses argv[0] and
// argv[1], so argv needs at least two entries; a failed launch leaves ChildProcess's error in
// error_.
bool OpenVpnServer::RunTool(const std::vector<std::string>& argv) {
  ChildProcess tool;
  ChildOptions options;
  options.argv = argv;
  options.workDir = dir_->Path();
  if (!tool.Start(options, &error_)) return false;
  const std::optional<int> status = tool.WaitExit(std::chrono::minutes(2));
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return true;
  error_ = argv[0] + " " + argv[1] + " failed:\n" + tool.Output();
  return false;
}

bool OpenVpnServer::MakeCertificate() {
  // nsCertType is what the client profile's "ns-cert-type server" checks.
  dir_->Write("server.ext",
              "basicConstraints = CA:FALSE\n"
              "nsCertType = server\n"
              "keyUsage = critical, digitalSignature, keyEncipherment, keyAgreement\n"
              "extendedKeyUsage = serverAuth\n");
  // An EC key is made in an instant; a random serial keeps the CA's folder free of a serial
  // file that parallel tests would fight over.
  std::random_device random;
  // The first 32-bit draw is shifted up by 31 and XORed with a second one; setting the low bit
  // makes the serial odd, so it is never zero.
  const uint64_t serial = (uint64_t{random()} << 31 ^ random()) | 1;
  // The first call makes the key and the request, the second signs it with the CA for two days; &&
  // runs the signing only after the request succeeded.
  return RunTool({TESMIRA_OPENSSL_PROGRAM, "req", "-new", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=tesmira-test-server",
                  "-keyout", "server.key", "-out", "server.csr"}) &&
         RunTool({TESMIRA_OPENSSL_PROGRAM, "x509", "-req", "-in", "server.csr", "-CA",
                  CaFile().string(), "-CAkey", TESMIRA_CA_KEY_FILE, "-set_serial",
                  std::to_string(serial), "-days", "2", "-sha256", "-extfile", "server.ext", "-out",
                  "server.crt"});
}

// Returns the port it listens on, or 0 with error_ set. The Stop call first ends any server from
// an earlier Start.
int OpenVpnServer::Start(const std::string& user, const std::string& password) {
  Stop();
  error_ = Unavailable();
  if (!error_.empty()) return 0;
  dir_ = std::make_unique<TempDir>("tesmira-openvpn");
  const fs::path& dir = dir_->Path();
  if (!MakeCertificate()) return 0;

  // openvpn hands the script a file with the user name and the password, each on a line.
  dir_->Write("expected", user + "\n" + password + "\n", fs::perms(0600));
  dir_->Write("verify.sh",
              "#!/bin/sh\n"
              "exec cmp -s -- \"$1\" " +
                  ShellQuoted((dir / "expected").string()) + "\n",
              fs::perms(0700));

  // Up to three attempts, and a retry happens only when openvpn reported "Address already in use"
  // on a port picked here; a fixed listenPort_ fails at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = listenPort_ ? listenPort_ : FreeUdpPort();
    if (port == 0) {
      error_ = std::string("no free UDP port: ") + std::strerror(errno);
      return 0;
    }
    // Set before the config is written, because TunnelAddress reads it.
    subnet_ = SubnetFor(port) + "/28";
    // "comp-lzo no" keeps the framing the client's plain "comp-lzo" expects, without
    // compressing; "dh none" means ECDH, so no DH parameters need making.
    const std::string lines[] = {
        "local " + listenAddress_,
        "port " + std::to_string(port),
        "proto udp",
        "dev tun",
        "topology subnet",
        "server " + SubnetFor(port) + " 255.255.255.240",
        "ca " + Quoted(CaFile()),
        "cert " + Quoted(dir / "server.crt"),
        "key " + Quoted(dir / "server.key"),
        "dh none",
        "verify-client-cert none",
        "username-as-common-name",
        "script-security 2",
        "auth-user-pass-verify " + Quoted(dir / "verify.sh") + " via-file",
        "tmp-dir " + Quoted(dir),
        "comp-lzo no",
        "push \"comp-lzo no\"",
        "keepalive 10 60",
        "explicit-exit-notify 1",
        "verb 3",
    };
    std::string config;
    for (const std::string& line : lines) config += line + "\n";
    // DNS settings are pushed to clients only when ServeDns gave a domain.
    if (!dnsDomain_.empty()) {
      config += "push \"dhcp-option DNS " + TunnelAddress() + "\"\n";
      config += "push \"dhcp-option DOMAIN " + dnsDomain_ + "\"\n";
    }
    dir_->Write("server.conf", config);

    // Each attempt replaces the previous child object.
    process_ = std::make_unique<ChildProcess>();
    ChildOptions options;
    options.argv = InNamespace(
        netns_, {OpenVpnProgram().string(), "--config", (dir / "server.conf").string()});
    options.workDir = dir;
    if (!process_->Start(options, &error_)) return 0;
    if (process_->WaitForOutput(kReady, std::chrono::minutes(1))) {
      port_ = port;
      if (dnsDomain_.empty()) return port_;
      // Its address exists now that the server's tunnel device is up.
      dnsServer_ = std::make_unique<ChildProcess>();
      // Without an address from ServeDns, the name resolves to the tunnel address itself.
      const std::string answer = dnsAddress_.empty() ? TunnelAddress() : dnsAddress_;
      if (StartDnsServer(*dnsServer_, netns_, TunnelAddress(), dnsName_, answer, &error_) &&
          dnsServer_->WaitForOutput("started", std::chrono::seconds(30))) {
        return port_;
      }
      // The server is stopped too, so a failed DNS start leaves nothing running and Start returns
      // 0.
      error_ = "the DNS server did not start: " + error_ + dnsServer_->Output();
      Stop();
      return 0;
    }
    // Killed, and its log kept as the error, which is what remains once the attempts run out.
    process_->Stop(SIGKILL);
    const std::string log = process_->Output();
    error_ = "the openvpn server did not get ready:\n" + log;
    if (log.find("Address already in use") == std::string::npos || listenPort_ != 0) return 0;
  }
  return 0;
}

// Kills both children and clears port_; the temporary folder and the settings from ListenIn and
// ServeDns stay.
void OpenVpnServer::Stop() {
  if (dnsServer_) dnsServer_->Stop(SIGKILL);
  if (process_) process_->Stop(SIGKILL);
  port_ = 0;
}

// SIGSTOP pauses the server so that clients see silence; SIGCONT resumes it. Nothing happens when
// no server was started.
void OpenVpnServer::Freeze(bool frozen) {
  if (process_ && process_->Started()) ::kill(process_->Pid(), frozen ? SIGSTOP : SIGCONT);
}

void OpenVpnServer::StopWithNotify() {
  // With explicit-exit-notify in its config, SIGTERM makes the server tell its clients first.
  if (dnsServer_) dnsServer_->Stop(SIGKILL);
  // Waits up to 15 seconds for the server to finish on its own.
  if (process_) process_->Stop(SIGTERM, std::chrono::seconds(15));
  port_ = 0;
}

namespace {

// The parent and state fields of /proc/PID/stat; the name before them may hold anything.
bool ParentAndState(const std::string& pid, int* parent, char* state) {
  // The name in parentheses may hold spaces or ')', so parsing starts at the last ')': the state
  // is 2 characters after it, the parent 4 after it. E.g. "7 (a) b) S 1 ..." gives state S and
  // parent 1.
  const std::string stat = ReadFileBytes("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return false;
  *state = stat[close + 2];
  *parent = std::atoi(stat.c_str() + close + 4);
  return true;
}

}  // namespace

// Only stores the settings that Start reads; a port of 0 lets Start pick a free one.
void OpenVpnServer::ListenIn(std::string netns, std::string address, int port) {
  netns_ = std::move(netns);
  listenAddress_ = std::move(address);
  listenPort_ = port;
}

void OpenVpnServer::ServeDns(std::string domain, std::string name, std::string address) {
  dnsDomain_ = std::move(domain);
  dnsName_ = std::move(name);
  dnsAddress_ = std::move(address);
}

std::string OpenVpnServer::TunnelAddress() const {
  const std::string base = subnet_.substr(0, subnet_.find('/'));
  const size_t dot = base.rfind('.');
  return base.substr(0, dot + 1) + std::to_string(std::stoi(base.substr(dot + 1)) + 1);
}

// A first pass records every process's parent and collects the live (not zombie) openvpn
// processes; a second keeps those whose parent's comm is the reaper name or starts with the engine
// prefix, and whose ancestry reaches ancestor.
std::vector<EngineProcess> EnginesBelow(int ancestor) {
  std::map<int, int> parents;
  std::vector<int> engines;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (!ParentAndState(name, &parent, &state)) continue;
    parents[std::stoi(name)] = parent;
    const std::string comm = ReadFileBytes(entry.path() / "comm");
    if (comm == "openvpn\n" && state != 'Z') engines.push_back(std::stoi(name));
  }
  std::vector<EngineProcess> found;
  for (int pid : engines) {
    // The helper's engines (below its reaper), not a server of the test's own.
    const std::string parent = ReadFileBytes("/proc/" + std::to_string(parents[pid]) + "/comm");
    if (parent != "tesmira-reaper\n" && parent.rfind("tesmira-engine", 0) != 0) continue;
    int up = parents[pid];
    // The walk stops at ancestor, at pid 1, or at 0 for a parent never recorded; the 64-hop cap
    // ends loops left by processes that changed during the scan.
    for (int hops = 0; up > 1 && up != ancestor && hops < 64; ++hops) up = parents[up];
    if (up != ancestor) continue;
    EngineProcess engine{pid, -1, {}};
    const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
    // The first field on the Uid line is the real uid; without such a line uid stays -1.
    if (const size_t uid = status.find("Uid:\t"); uid != std::string::npos) {
      engine.uid = std::atoi(status.c_str() + uid + 5);
    }
    // folder is left empty when the cwd link cannot be read, for instance because the process has
    // already exited.
    std::error_code unreadable;
    engine.folder =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", unreadable);
    found.push_back(engine);
  }
  return found;
}

}  // namespace testsupport
