// pg_test_server.cpp: starts and stops the PostgreSQL server of a ctest run
// (the fixture tests postgres_server_start and postgres_server_stop).
//
//   pg_test_server start DIR   initdb into a new temporary directory, start
//                              the server on a free loopback port and a
//                              socket directory, write DIR/server.info
//   pg_test_server stop DIR    stop it (immediately) and remove its files
//
// Started as root, the server runs as the unprivileged user `nobody`
// (PostgreSQL refuses to run as root). When the server cannot start,
// DIR/server.info says why, the start fails, and every PostgreSQL test
// fails with that reason.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/console_fixture.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

namespace {

constexpr const char* kUnprivilegedUser = "nobody";

// The newest Debian server binaries: /usr/lib/postgresql/<version>/bin.
std::string FindBinDir() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string bin = entry.path().string() + "/bin";
    const int version = atoi(entry.path().filename().c_str());
    if (version > bestVersion && fs::exists(bin + "/pg_ctl", ec)) {
      best = bin;
      bestVersion = version;
    }
  }
  return best;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

std::map<std::string, std::string> ReadInfo(const std::string& dir) {
  std::map<std::string, std::string> info;
  std::ifstream in(dir + "/server.info");
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return info;
}

bool WriteInfo(const std::string& dir, const std::map<std::string, std::string>& info) {
  std::ofstream out(dir + "/server.info", std::ios::trunc);
  for (const auto& [key, value] : info) out << key << '=' << value << '\n';
  return static_cast<bool>(out);
}

// Runs a server program, as `nobody` when this process is root.
RunResult RunServerTool(const std::string& program, std::vector<std::string> args) {
  if (geteuid() == 0) {
    args.insert(args.begin(), {"-u", kUnprivilegedUser, "--", program});
    return RunProgram("/usr/sbin/runuser", args, {}, {}, std::chrono::minutes(2));
  }
  return RunProgram(program, args, {}, {}, std::chrono::minutes(2));
}

int Fail(const std::string& dir, const std::string& why) {
  WriteInfo(dir, {{"error", why}});
  std::cerr << "pg_test_server: " << why << "\n";
  return 1;
}

int Stop(const std::string& dir) {
  const auto info = ReadInfo(dir);
  int status = 0;
  if (info.count("data") && info.count("bin")) {
    const RunResult stop =
        RunServerTool(info.at("bin") + "/pg_ctl",
                      {"-D", info.at("data") + "/pgdata", "-m", "immediate", "-w", "stop"});
    if (stop.exitCode != 0 && fs::exists(info.at("data") + "/pgdata/postmaster.pid")) {
      std::cerr << "pg_test_server: pg_ctl stop: " << stop.out << stop.err;
      status = 1;
    }
    std::error_code ec;
    fs::remove_all(info.at("data"), ec);
  }
  std::remove((dir + "/server.info").c_str());
  return status;
}

int Start(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  Stop(dir);  // a server a killed run left behind
  const std::string bin = FindBinDir();
  if (bin.empty())
    return Fail(dir,
                "no PostgreSQL server in /usr/lib/postgresql/*/bin (apt-get install "
                "postgresql)");
  char pattern[] = "/tmp/console-pgtest-XXXXXX";
  if (!mkdtemp(pattern)) return Fail(dir, std::string("mkdtemp: ") + strerror(errno));
  const std::string data = pattern;
  // Remembered at once, so a failed start is still cleaned up by stop.
  WriteInfo(dir, {{"data", data}, {"bin", bin}});
  if (geteuid() == 0) {
    const passwd* user = getpwnam(kUnprivilegedUser);
    if (!user) return Fail(dir, std::string("no user ") + kUnprivilegedUser);
    if (chown(data.c_str(), user->pw_uid, user->pw_gid) != 0)
      return Fail(dir, "chown " + data + ": " + strerror(errno));
  }
  chmod(data.c_str(), 0755);  // the socket lies inside it
  const RunResult init = RunServerTool(
      bin + "/initdb", {"-D", data + "/pgdata", "-U", "postgres", "--auth-local=trust",
                        "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"});
  if (init.exitCode != 0) {
    const std::string why = "initdb failed: " + init.err + init.out;
    WriteInfo(dir, {{"data", data}, {"bin", bin}, {"error", why}});
    std::cerr << why;
    return 1;
  }
  const int port = FreePort();
  if (port == 0) return Fail(dir, "no free port on 127.0.0.1");
  // A test server: durability is of no use, speed is.
  const std::string options = "-p " + std::to_string(port) + " -k " + data +
                              " -c listen_addresses=127.0.0.1 -c fsync=off"
                              " -c synchronous_commit=off -c full_page_writes=off"
                              " -c max_connections=200 -c shared_buffers=64MB";
  const RunResult start =
      RunServerTool(bin + "/pg_ctl", {"-D", data + "/pgdata", "-l", data + "/server.log", "-o",
                                      options, "-w", "-t", "60", "start"});
  if (start.exitCode != 0) {
    std::ifstream log(data + "/server.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    const std::string why = "pg_ctl start failed: " + start.err + start.out + text;
    WriteInfo(dir, {{"data", data}, {"bin", bin}, {"error", why}});
    std::cerr << why;
    return 1;
  }
  if (!WriteInfo(dir,
                 {{"data", data}, {"bin", bin}, {"socket", data}, {"port", std::to_string(port)}}))
    return Fail(dir, "cannot write " + dir + "/server.info");
  std::cout << "PostgreSQL test server on 127.0.0.1:" << port << " and " << data << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "start") != 0 && strcmp(argv[1], "stop") != 0)) {
    std::cerr << "usage: pg_test_server start|stop DIR\n";
    return 2;
  }
  return strcmp(argv[1], "start") == 0 ? Start(argv[2]) : Stop(argv[2]);
}
