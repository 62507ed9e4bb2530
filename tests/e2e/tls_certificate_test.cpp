// tls_certificate_test.cpp: the certificate a console is served with.
// `consolectl tls use` installs only a certificate that belongs to its key,
// is valid now and names the host; `consolectl check` warns of one within
// 30 days of its end, and that warning is also a server event.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/console_fixture.h"

namespace testsupport {
namespace {

class TlsCertificateTest : public ConsoleTest {
 protected:
  // A self-signed ECDSA P-256 certificate and its key, made by the openssl
  // program, valid from now for `days`, naming `san`, over `key` or a new
  // key beside it (.key). Returns the certificate's path.
  std::string MakeCertificate(const std::string& name, const std::string& san, int days,
                              const std::string& key = "") {
    const std::string cert = scratch_.path() + name + ".crt";
    const std::string keyFile = key.empty() ? scratch_.path() + name + ".key" : key;
    std::vector<std::string> args{
        "req",  "-x509", "-subj",   "/CN=" + name,          "-days", std::to_string(days),
        "-out", cert,    "-addext", "subjectAltName=" + san};
    if (key.empty()) {
      args.insert(args.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                               "-keyout", keyFile});
    } else {
      args.insert(args.end(), {"-key", keyFile});
    }
    const RunResult run = RunProgram("/usr/bin/openssl", args, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return cert;
  }
  TempDir scratch_;
};

TEST_F(TlsCertificateTest, UseInstallsOnlyACertificateThatFits) {
  const std::string good = MakeCertificate("good", "DNS:console.example,IP:10.0.0.5", 200);
  const std::string other = MakeCertificate("other", "DNS:console.example", 200);
  const std::string goodKey = scratch_.path() + "good.key";
  // The other key with good's names: a certificate over the wrong key.
  const std::string wrongKey =
      MakeCertificate("wrongkey", "DNS:console.example", 200, scratch_.path() + "other.key");
  struct Case {
    const char* name;
    std::string cert, key, host;
    bool accepted;
  };
  const Case cases[] = {
      {"names_the_host", good, goodKey, "console.example", true},
      {"names_the_address", good, goodKey, "10.0.0.5", true},
      {"another_host", good, goodKey, "intruder.example", false},
      {"another_address", good, goodKey, "10.0.0.6", false},
      {"key_of_another_certificate", good, scratch_.path() + "other.key", "console.example", false},
      {"certificate_of_another_key", wrongKey, goodKey, "console.example", false},
      {"no_such_file", scratch_.path() + "none.crt", goodKey, "console.example", false},
      {"key_is_no_key", good, other, "console.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(console_.root() + "config/tls/server.crt");
    const RunResult run = console_.Consolectl({"tls", "use", c.cert, c.key, "--name", c.host});
    EXPECT_EQ(run.exitCode == 0, c.accepted) << run.out << run.err;
    if (c.accepted) {
      EXPECT_EQ(ReadFile(console_.root() + "config/tls/server.crt"), ReadFile(c.cert));
      struct stat st;
      ASSERT_EQ(stat((console_.root() + "config/tls/server.key").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(ReadFile(console_.root() + "config/tls/server.crt"), before);
    }
  }
  const RunResult show = console_.Consolectl({"tls", "show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("console.example"), std::string::npos) << show.out;
}

TEST_F(TlsCertificateTest, CheckWarnsOfAnEndingCertificateAsAServerEvent) {
  // What init made passes.
  RunResult check = console_.Consolectl({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("ok: config/tls/server.crt: valid until"), std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;

  const std::string soon = MakeCertificate("soon", "DNS:localhost", 12);
  RunResult use = console_.Consolectl(
      {"tls", "use", soon, scratch_.path() + "soon.key", "--name", "localhost"});
  ASSERT_EQ(use.exitCode, 0) << use.err;
  check = console_.Consolectl({"check"});
  // A warning is no error: the console can still serve.
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("warning: config/tls/server.crt: expires on "), std::string::npos)
      << check.out;
  const RunResult events = console_.Consolectl({"events"});
  EXPECT_EQ(events.exitCode, 0) << events.err;
  EXPECT_NE(events.out.find("The HTTPS certificate config/tls/server.crt expires on "),
            std::string::npos)
      << events.out << check.out;
  // 11 or 12 whole days, as the clock stood.
  EXPECT_NE(events.out.find(", in 1"), std::string::npos) << events.out;
}

}  // namespace
}  // namespace testsupport
