// patch_install_test.cpp: the patch page's orders through the real
// hubdesk.cgi: patch installation ("installpatch", run without a login
// session, restricted by installpatch_allow - loopback unless widened - and
// installpatch_max_targets, for stored clients only) as outbox rows, and
// whether a patch-management server is in sync.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/clientrows.h"
#include "services/consoleprefs.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

// "kind [guid:scantype;...] user" per outbox row, then the outbox emptied.
std::string TakePatchOrders() {
  // Prints one line per outbox row, with 99 in place of an absent scan type; since the expected
  // lines show 0 wherever the page sent no scantype, the program stores 0 rather than leaving it
  // empty. installpatch runs without a session, so the acting user is empty and each expected line
  // ends in "] " and a newline.
  std::ostringstream out;
  for (const auto& e : Outbox()) {
    out << e.kind << " [";
    for (const auto& t : e.targets) out << t.clientGuid << ':' << t.scanType.value_or(99) << ';';
    out << "] " << e.actingUser << "\n";
  }
  // Emptying the outbox after each read lets each table case check only its own orders, and an
  // empty result means the request queued nothing.
  ClearOutbox();
  return out.str();
}

class PatchInstallTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    std::vector<clientrows::ClientData> clients;
    // 39 characters is the longest GUID the client field holds; the install cases show that one
    // more character gets the whole order refused rather than cut.
    for (const std::string& guid :
         std::vector<std::string>{"{A}", "{B}", "{C}", std::string(39, 'G')}) {
      clientrows::ClientData client;
      client.guid = guid;
      clients.push_back(client);
    }
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients(clients, &error));
  }
  // installpatch as the page sends it: no session, from `source`.
  CgiAnswer Install(const std::string& document, const std::string& source = "127.0.0.1") const {
    CgiRequest request("installpatch", document);
    request.env["REMOTE_ADDR"] = source;
    return RunRequest(console_, request);
  }
  void AllowOnly(const std::string& list) const {
    // Appends an installpatch_allow line to the console configuration; it holds for requests made
    // after the call.
    std::ofstream(console_.root() + "config/console.conf", std::ios::app)
        << "installpatch_allow = " << list << "\n";
  }
};

TEST_F(PatchInstallTest, TargetsBecomeOneOrder) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
    std::string orders;
  };
  const std::string guid39(39, 'G');
  // Only the root's first child and its children are read, whatever their names. A scantype of 2
  // or 1 (also written '01') is kept, while 7 or a missing attribute is ordered as 0.
  const Case cases[] = {
      {"scan_types_2_7_missing",
       "<r><list><c scantype='2'>{A}</c><c scantype='7'>{B}</c><c>{C}</c></list></r>", kXmlDecl,
       "patch-install [{A}:2;{B}:0;{C}:0;] \n"},
      {"names_not_examined_type_1",
       "<Install><Any><x scantype='1'>{A}</x><y scantype='01'>{B}</y></Any></Install>", kXmlDecl,
       "patch-install [{A}:1;{B}:1;] \n"},
      {"blanks_between_targets_name_no_client",
       "<r><l>\n  <c scantype='2'>{A}</c>\n  <c>{B}</c>\n</l></r>", kXmlDecl,
       "patch-install [{A}:2;{B}:0;] \n"},
      {"guid_of_39_characters", "<r><l><c>" + guid39 + "</c></l></r>", kXmlDecl,
       "patch-install [" + guid39 + ":0;] \n"},
      // Cut to its field it could name another client: nothing is ordered.
      {"guid_longer_than_its_field_refuses_all", "<r><l><c>{A}</c><c>" + guid39 + "X</c></l></r>",
       kFalseAnswer, ""},
      // GUIDs naming no stored client are left out; a repeat is ordered once.
      {"unknown_and_repeated_left_out", "<r><l><c>{A}</c><c>{Z}</c><c scantype='2'>{A}</c></l></r>",
       kXmlDecl, "patch-install [{A}:0;] \n"},
      {"no_target_names_a_client", "<r><l><c>{Z}</c><c>{Y}</c></l></r>", kFalseAnswer, ""},
      {"first_child_without_children", "<r><l/></r>", kFalseAnswer, ""},
      {"root_without_children", "<r/>", kFalseAnswer, ""},
      {"not_well_formed", "<r><l><c>{A}</l></r>", kFalseAnswer, ""},
      {"no_document", "", kFalseAnswer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Install(c.request).BodyAfter(kStandardHeader), c.answer);
    EXPECT_EQ(TakePatchOrders(), c.orders);
  }
}

TEST_F(PatchInstallTest, AgentServerStoppedOrDatabaseUnreachable) {
  const std::string request = "<r><l><c>{A}</c></l></r>";
  // With the agent server stopped, the order is refused and nothing waits in the outbox; it is
  // started again so that the database case fails for that reason only.
  ASSERT_EQ(console_.Consolectl({"agent-server", "stop"}).exitCode, 0);
  EXPECT_EQ(Install(request).BodyAfter(kStandardHeader), kFalseAnswer);
  EXPECT_EQ(TakePatchOrders(), "");
  ASSERT_EQ(console_.Consolectl({"agent-server", "start"}).exitCode, 0);

  ASSERT_TRUE(console_.MakeDatabaseUnreachable());
  EXPECT_EQ(Install(request).BodyAfter(kStandardHeader), kFalseAnswer);
}

TEST_F(PatchInstallTest, AllowListRestrictsTheSources) {
  // Entries are separated by commas or blanks, and CIDR ranges mix with single addresses of either
  // family.
  AllowOnly("10.0.0.0/8, 192.168.1.7 fd00::/8");
  struct Case {
    const char* source;
    bool allowed;
  };
  const Case cases[] = {
      {"10.200.3.4", true},      {"192.168.1.7", true},
      {"fd12::1", true},         {"::ffff:10.1.1.1", true},
      {"192.168.1.8", false},    {"11.0.0.1", false},
      {"fe80::1", false},        {"", false},
      {"not-an-address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Install("<r><l><c>{A}</c></l></r>", c.source).BodyAfter(kStandardHeader),
              c.allowed ? kXmlDecl : kFalseAnswer);
    EXPECT_EQ(TakePatchOrders(), c.allowed ? "patch-install [{A}:0;] \n" : "");
  }
}

// Without a list, loopback alone may order; "0.0.0.0/0" opens it to every
// IPv4 source.
TEST_F(PatchInstallTest, EmptyAllowListMeansLoopback) {
  const std::string request = "<r><l><c>{A}</c></l></r>";
  for (const char* source : {"127.0.0.1", "127.8.9.10", "::1"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(Install(request, source).BodyAfter(kStandardHeader), kXmlDecl);
    EXPECT_EQ(TakePatchOrders(), "patch-install [{A}:0;] \n");
  }
  for (const char* source : {"10.1.2.3", "192.168.0.1", "fd00::1", ""}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(Install(request, source).BodyAfter(kStandardHeader), kFalseAnswer);
    EXPECT_EQ(TakePatchOrders(), "");
  }
  AllowOnly("0.0.0.0/0");
  EXPECT_EQ(Install(request, "10.1.2.3").BodyAfter(kStandardHeader), kXmlDecl);
  EXPECT_EQ(TakePatchOrders(), "patch-install [{A}:0;] \n");
}

// An order naming more clients than installpatch_max_targets is refused
// whole, before any look-up.
TEST_F(PatchInstallTest, OrderIsBounded) {
  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "installpatch_max_targets = 2\n";
  // With a bound of 2, two targets are ordered and three are refused whole, even though each names
  // a stored client.
  EXPECT_EQ(Install("<r><l><c>{A}</c><c>{B}</c></l></r>").BodyAfter(kStandardHeader), kXmlDecl);
  EXPECT_EQ(TakePatchOrders(), "patch-install [{A}:0;{B}:0;] \n");
  EXPECT_EQ(Install("<r><l><c>{A}</c><c>{B}</c><c>{C}</c></l></r>").BodyAfter(kStandardHeader),
            kFalseAnswer);
  EXPECT_EQ(TakePatchOrders(), "");
}

TEST_F(PatchInstallTest, MistypedAllowListAllowsNothing) {
  // A prefix of 33 is beyond IPv4's 32 bits and 127.0.0.x is no address; such a list allows
  // nothing, not even the loopback source an empty list would allow.
  AllowOnly("10.0.0.0/33, 127.0.0.x");
  EXPECT_EQ(Install("<r><l><c>{A}</c></l></r>").BodyAfter(kStandardHeader), kFalseAnswer);
  EXPECT_EQ(TakePatchOrders(), "");
}

TEST_F(PatchInstallTest, PatchSyncStatusWantsOneServerActiveAndInSync) {
  session_ = std::to_string(console_.NewSession());
  // Adds a patch-management server with the given status and sync values, leaving the summary
  // record zeroed, and returns its id.
  const auto server = [](uint8_t status, uint32_t sync) {
    PMServerSettings settings = {};
    settings.byServerStatus = status;
    settings.dwSyncStatus = sync;
    const PatchMgmtServerRecord summary = {};
    uint32_t error = 0;
    int64_t id = 0;
    EXPECT_TRUE(consoleprefs::AddPMServer(settings, summary, &id, &error));
    return id;
  };
  const auto sync = [&] { return Get("PatchSyncStatus").BodyAfter(kStandardHeader); };
  EXPECT_EQ(sync(), kFalseAnswer);  // no server
  // The answer turns TRUE only once a server with status 1 and sync 1 is stored. A server with
  // another sync value beside it does not turn it back, since removing that one leaves it TRUE.
  server(0, 1);
  EXPECT_EQ(sync(), kFalseAnswer);
  const int64_t notInSync = server(1, 2);
  EXPECT_EQ(sync(), kFalseAnswer);
  server(1, 1);
  EXPECT_EQ(sync(), kTrueAnswer);
  uint32_t error = 0;
  ASSERT_TRUE(consoleprefs::RemovePMServer(notInSync, &error));
  EXPECT_EQ(sync(), kTrueAnswer);
  // With the server table gone, the look-up fails and the answer falls back to FALSE.
  SqlRows("DROP TABLE patch_servers;");
  EXPECT_EQ(sync(), kFalseAnswer);
}

}  // namespace
}  // namespace testsupport
