// slapd_server.cpp: a private slapd per fixture (see slapd_server.h).
#include "tests/support/slapd_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/console_fixture.h"

namespace testsupport {

namespace {

// Test-only attributes and classes under a UUID-based OID arc (RFC 4122
// OIDs need no registration).
constexpr const char* kSchema = R"(
attributetype ( 2.25.310158246513164405470307306813093640151.1.1 NAME 'sAMAccountName'
  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 2.25.310158246513164405470307306813093640151.1.2 NAME 'userPrincipalName'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 2.25.310158246513164405470307306813093640151.1.3 NAME 'dNSHostName'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
objectclass ( 2.25.310158246513164405470307306813093640151.2.1 NAME 'container'
  SUP top STRUCTURAL MUST cn MAY description )
objectclass ( 2.25.310158246513164405470307306813093640151.2.2 NAME 'computer'
  SUP top STRUCTURAL MUST cn MAY ( dNSHostName $ description ) )
objectclass ( 2.25.310158246513164405470307306813093640151.2.3 NAME 'directoryAccount'
  SUP top AUXILIARY MAY ( sAMAccountName $ userPrincipalName ) )
)";

bool Connectable(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

bool Run(const std::string& program, const std::vector<std::string>& args,
         const std::string& input = {}) {
  const RunResult r = RunProgram(program, args, {}, input, std::chrono::minutes(5));
  if (r.exitCode != 0) ADD_FAILURE() << program << " failed: " << r.err << r.out;
  return r.exitCode == 0;
}

}  // namespace

SlapdServer::~SlapdServer() {
  Stop();
}

std::string SlapdServer::Uri() const {
  return "ldap://127.0.0.1:" + std::to_string(port_);
}

std::string SlapdServer::TlsUri() const {
  return "ldaps://127.0.0.1:" + std::to_string(tlsPort_);
}

bool SlapdServer::Start(const std::string& ldif, const std::string& bigLdif) {
  const std::string d = dir_.path();
  const std::string ec = "ec:" + d + "ec.pem";
  if (!Run("/usr/bin/openssl", {"ecparam", "-name", "prime256v1", "-out", d + "ec.pem"}) ||
      !Run("/usr/bin/openssl", {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "ca.key",
                                "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=Console Test CA",
                                "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"}) ||
      !Run("/usr/bin/openssl", {"req",
                                "-x509",
                                "-CA",
                                d + "ca.pem",
                                "-CAkey",
                                d + "ca.key",
                                "-newkey",
                                ec,
                                "-nodes",
                                "-keyout",
                                d + "server.key",
                                "-out",
                                d + "server.pem",
                                "-days",
                                "2",
                                "-subj",
                                "/CN=127.0.0.1",
                                "-addext",
                                "subjectAltName=IP:127.0.0.1",
                                "-addext",
                                "basicConstraints=CA:FALSE"}))
    return false;
  const std::string conf =
      "include /etc/ldap/schema/core.schema\n"
      "include /etc/ldap/schema/cosine.schema\n"
      "include /etc/ldap/schema/inetorgperson.schema\n"
      "include " +
      d +
      "test.schema\n"
      "pidfile " +
      d +
      "slapd.pid\n"
      "modulepath /usr/lib/ldap\n"
      "moduleload back_mdb\n"
      "TLSCACertificateFile " +
      d +
      "ca.pem\n"
      "TLSCertificateFile " +
      d +
      "server.pem\n"
      "TLSCertificateKeyFile " +
      d +
      "server.key\n"
      // A search without paging stops at 1000 entries: the console must page.
      "sizelimit size.soft=1000 size.hard=1000 size.pr=unlimited size.prtotal=unlimited\n"
      "database mdb\n"
      "maxsize 2147483648\n"
      "suffix \"" +
      std::string(kSuffix) +
      "\"\n"
      "rootdn \"cn=manager," +
      std::string(kSuffix) +
      "\"\n"
      "directory " +
      d +
      "db\n"
      "access to attrs=userPassword by anonymous auth by * none\n"
      "access to * by * read\n"
      "database mdb\n"
      "maxsize 2147483648\n"
      "suffix \"" +
      std::string(kBigSuffix) +
      "\"\n"
      "directory " +
      d +
      "big\n"
      "access to * by * read\n";
  if (!WriteFile(d + "test.schema", kSchema) || !WriteFile(ConfigFile(), conf) ||
      mkdir((d + "db").c_str(), 0700) != 0 || mkdir((d + "big").c_str(), 0700) != 0 ||
      !WriteFile(d + "data.ldif", ldif) || !WriteFile(d + "big.ldif", bigLdif)) {
    ADD_FAILURE() << "cannot write the directory's files";
    return false;
  }
  if (!Run("/usr/sbin/slapadd", {"-q", "-f", ConfigFile(), "-b", kSuffix, "-l", d + "data.ldif"}))
    return false;
  if (!bigLdif.empty() &&
      !Run("/usr/sbin/slapadd", {"-q", "-f", ConfigFile(), "-b", kBigSuffix, "-l", d + "big.ldif"}))
    return false;
  port_ = FreeLoopbackPort();
  tlsPort_ = FreeLoopbackPort();
  const std::string urls = Uri() + "/ " + TlsUri() + "/";
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    execl("/usr/sbin/slapd", "slapd", "-f", ConfigFile().c_str(), "-h", urls.c_str(), "-d", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {
    if (Connectable(port_) && Connectable(tlsPort_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "slapd did not answer on " << urls;
  Stop();
  return false;
}

void SlapdServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testsupport
