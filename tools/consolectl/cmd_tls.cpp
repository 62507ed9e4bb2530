// cmd_tls.cpp: the console's HTTPS certificate (tls make | use | show) and
// `check`, which says whether a console root can serve: its configuration,
// its database at this build's schema, the key that seals stored passwords,
// and the certificate's validity (a warning within kTlsWarnDays of its end).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "common/server_event_log.h"
#include "platform/utf16.h"
#include "services/console_config.h"
#include "services/hostpaths.h"
#include "services/secret_box.h"
#include "services/store/store.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/tls_certificates.h"

namespace consolectl {
namespace {

namespace fs = std::filesystem;

// Configuration key for the address the web server listens on; kDefaultListen is used when it is
// unset.
inline constexpr std::string_view kListen = "listen";
// Server events of msgcatalog.tsv: a certificate near or past its end.
constexpr uint32_t kMsgCertificateExpiring = 3310;  // file, end, days left
constexpr uint32_t kMsgCertificateExpired = 3311;   // file, end

// A certificate near or past its end is also a server event, so the
// console's event list shows it to whoever does not run check by hand.
// A console whose database or report module cannot take it only says so.
void CertificateEvent(uint32_t id, std::initializer_list<std::u16string_view> args) {
  // A failed write only prints a note: it neither counts as an error in check nor changes its exit
  // code.
  if (!WriteConsoleEvent(id, args))
    std::cout << "note: the certificate's server event could not be written (see logs/)\n";
}
inline constexpr std::string_view kDefaultListen = "127.0.0.1:8443";

// The host part of `listen` ("[::1]:8443" -> "::1").
std::string ListenHost() {
  const std::string listen = consoleconfig::String(kListen, kDefaultListen);
  if (!listen.empty() && listen[0] == '[') return listen.substr(1, listen.find(']') - 1);
  return listen.substr(0, listen.rfind(':'));
}

// The name clients reach the console by: public_host_name, else the listen
// address unless it is every address, else this host's name.
std::string ServedName() {
  const std::string name = consoleconfig::String(consoleconfig::kPublicHostName, "");
  if (!name.empty()) return name;
  const std::string host = ListenHost();
  if (!host.empty() && host != "0.0.0.0" && host != "::") return host;
  char self[256] = {};
  // The zeroed buffer and the size minus 1 keep the last byte 0, so self is terminated even when
  // the name is cut short.
  gethostname(self, sizeof self - 1);
  return self;
}

// Copies `from` to `to` through a fresh file made with `mode` from the
// start (a key is never readable by others, not even for a moment), then
// renamed over `to`.
bool CopyFile(const std::string& from, const std::string& to, mode_t mode, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The read fails only when the stream ended in error rather than at end of file, which covers a
  // source that could not be opened.
  if (!in && !in.eof()) {
    error = from + ": cannot read";
    return false;
  }
  const std::string temp = to + ".tmp";
  // A leftover temp file is removed first, because O_EXCL refuses an existing file; O_NOFOLLOW
  // also refuses a symlink at that path.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = to + ": cannot write";
    return false;
  }
  const std::string text = bytes.str();
  // fchmod sets the exact mode, since the mode given to open is reduced by the umask; fsync puts
  // the bytes on disk before the rename makes them visible under the final name.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close is evaluated first, so the descriptor is closed on every path; the temp file is renamed
  // only if the write, chmod and sync all succeeded.
  if (close(fd) != 0 || !written || rename(temp.c_str(), to.c_str()) != 0) {
    error = to + ": cannot write";
    unlink(temp.c_str());
    return false;
  }
  return true;
}

int RunTlsMake(const Context& ctx, std::vector<std::string> names) {
  if (names.empty()) names = DefaultTlsNames();
  std::string error;
  if (!MakeConsoleTls(ctx.root, names, error)) return Fail(error);
  std::cout << "server certificate: " << kTlsServerCert << " (new); CA to trust: " << ctx.root
            << kTlsCaCert << "\n";
  return 0;
}

// The certificate and key are checked against the served name before anything is copied, so a
// rejected pair leaves the current files alone. The key is copied with mode 0600 and the
// certificate with 0644; a create_directories error is ignored and would show up as a copy
// failure.
int RunTlsUse(const Context& ctx, const std::string& cert, const std::string& key,
              std::string name) {
  if (name.empty()) name = ServedName();
  std::string error;
  if (!CheckServerCertificate(cert, key, name, error)) return Fail(error);
  std::error_code ec;
  fs::create_directories(ctx.root + kTlsDir, ec);
  if (!CopyFile(key, ctx.root + kTlsServerKey, 0600, error) ||
      !CopyFile(cert, ctx.root + kTlsServerCert, 0644, error))
    return Fail(error);
  std::cout << "server certificate: " << kTlsServerCert << " (from " << cert
            << "); restart the web server to serve it\n";
  return 0;
}

// Prints the facts of the installed server certificate; the console CA line appears only when the
// CA certificate file exists.
int RunTlsShow(const Context& ctx) {
  CertificateFacts facts;
  std::string error;
  if (!ReadCertificate(ctx.root + kTlsServerCert, facts, error)) return Fail(error);
  std::cout << "listen: " << consoleconfig::String(kListen, kDefaultListen) << "\n"
            << "certificate: " << ctx.root << kTlsServerCert << "\n"
            << "subject: " << facts.subject << "\n"
            << "issuer: " << facts.issuer << "\n"
            << "names:";
  for (const std::string& n : facts.names) std::cout << " " << n;
  std::cout << "\nvalid: " << facts.notBefore << " to " << facts.notAfter << " (" << facts.daysLeft
            << " days left)\n";
  if (fs::exists(ctx.root + kTlsCaCert))
    std::cout << "console CA: " << ctx.root << kTlsCaCert << "\n";
  return 0;
}

// Runs the checks in a fixed order and prints one line each; only error lines count toward the
// exit code of 1, so warnings alone still exit 0. A missing console.conf ends the check at once
// with 1 and skips the rest.
int RunCheck(const Context& ctx) {
  int errors = 0;
  const auto say = [&](const char* level, const std::string& text) {
    std::cout << level << ": " << text << "\n";
    if (std::string_view(level) == "error") ++errors;
  };
  std::error_code ec;
  if (!fs::is_regular_file(ctx.root + hostpaths::kConfigDir + "console.conf", ec)) {
    say("error", ctx.root + ": not a console root (no config/console.conf)");
    return 1;
  }
  std::string why;
  const std::string database = hostpaths::DatabaseLocator();
  // A failed open is reported with the reason the store puts in why.
  if (store::Open(database, /*requireCurrent=*/true, &why))
    say("ok", "database at schema " + std::to_string(store::SchemaVersion()));
  else
    say("error", "database: " + why);
  struct stat st;
  const std::string key = ctx.root + secretbox::kKeyFile;
  // lstat rather than stat, so a symlink is not accepted as the key file. Any group or other
  // permission bit fails: mode 0640 gives 0640 & 077 = 040, an error.
  if (lstat(key.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    say("error",
        std::string(secretbox::kKeyFile) + ": missing (stored passwords cannot be opened)");
  else if ((st.st_mode & 077) != 0)
    say("error", std::string(secretbox::kKeyFile) + ": readable by others (chmod 600)");
  else
    say("ok", std::string(secretbox::kKeyFile));
  CertificateFacts facts;
  // A missing certificate is only a warning, an unreadable one an error. Only a daysLeft below 0
  // counts as expired, so a daysLeft of 0 falls to the warning branch when kTlsWarnDays is above
  // 0; the expired and warning branches also record a server event.
  if (!fs::exists(ctx.root + kTlsServerCert, ec)) {
    say("warning", "no HTTPS certificate (consolectl tls make, or tls use CERT KEY)");
  } else if (!ReadCertificate(ctx.root + kTlsServerCert, facts, why)) {
    say("error", why);
  } else if (facts.daysLeft < 0) {
    say("error", std::string(kTlsServerCert) + ": expired on " + facts.notAfter);
    CertificateEvent(kMsgCertificateExpired, {platform::Utf8ToUtf16(kTlsServerCert),
                                              platform::Utf8ToUtf16(facts.notAfter)});
  } else if (facts.daysLeft < kTlsWarnDays) {
    say("warning", std::string(kTlsServerCert) + ": expires on " + facts.notAfter + " (in " +
                       std::to_string(facts.daysLeft) + " days)");
    CertificateEvent(kMsgCertificateExpiring,
                     {platform::Utf8ToUtf16(kTlsServerCert), platform::Utf8ToUtf16(facts.notAfter),
                      platform::Utf8ToUtf16(std::to_string(facts.daysLeft))});
  } else {
    say("ok", std::string(kTlsServerCert) + ": valid until " + facts.notAfter);
  }
  return errors ? 1 : 0;
}

}  // namespace

// With no names an existing server certificate is kept, while explicit names always make a new
// one; with neither a certificate nor names the default names are used.
int ProvisionTls(const Context& ctx, const std::vector<std::string>& names) {
  std::error_code ec;
  if (names.empty() && fs::exists(ctx.root + kTlsServerCert, ec)) {
    std::cout << "https certificate: " << kTlsServerCert << " (kept)\n";
    return 0;
  }
  std::string error;
  if (!MakeConsoleTls(ctx.root, names.empty() ? DefaultTlsNames() : names, error))
    return Fail(error);
  std::cout << "https certificate: " << kTlsServerCert << " (new); CA to trust: " << kTlsCaCert
            << "\n";
  return 0;
}

// Registers tls make, use and show, plus the top-level check command; each callback only stores
// the action, and the shared_ptr targets keep the parsed values alive until it runs.
void AddTlsCommands(CLI::App& app, Action& chosen) {
  CLI::App* tls =
      app.add_subcommand("tls", "The certificate the console is served with over HTTPS");
  tls->require_subcommand(1);

  auto names = std::make_shared<std::vector<std::string>>();
  CLI::App* make = tls->add_subcommand(
      "make",
      "Make a new server certificate (ECDSA P-256) signed by the console's own CA (made "
      "first if there is none; config/tls/ca.crt is what browsers trust)");
  make->add_option("--tls-name", *names,
                   "Host names and addresses the certificate names (default: this host's name, "
                   "localhost, 127.0.0.1, ::1)");
  make->callback([&chosen, names] {
    chosen = [names](const Context& ctx) { return RunTlsMake(ctx, *names); };
  });

  auto cert = std::make_shared<std::string>();
  auto key = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>();
  CLI::App* use = tls->add_subcommand(
      "use",
      "Serve the given certificate (PEM, the server's first, then its chain) and key: checked "
      "to belong together, to be valid now and to name the host");
  use->add_option("CERT", *cert, "Certificate file (PEM)")->required();
  use->add_option("KEY", *key, "Private key file (PEM, no passphrase)")->required();
  use->add_option("--name", *name,
                  "The host name the certificate must name (default: public_host_name, else "
                  "the listen address, else this host's name)");
  use->callback([&chosen, cert, key, name] {
    chosen = [cert, key, name](const Context& ctx) { return RunTlsUse(ctx, *cert, *key, *name); };
  });

  CLI::App* show = tls->add_subcommand("show", "What is served: names, issuer, validity");
  show->callback([&chosen] { chosen = RunTlsShow; });

  CLI::App* check = app.add_subcommand(
      "check",
      "Whether the console root can serve: configuration, database schema, the sealing key, "
      "the HTTPS certificate (a warning within 30 days of its end); exits 1 on an error");
  check->callback([&chosen] { chosen = RunCheck; });
}

}  // namespace consolectl
