// commander_test.cpp: the agent server's calls: what each stores in the
// outbox, a stopped agent server, GUID handling, all-or-nothing writes, the
// acting user, and an unreachable database.
#include "services/commander.h"
#include "services/acting_user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "services/consoleprefs.h"
#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

using commander::OutboxEntry;

PatchInstallTarget Target(const char* guid, uint32_t scanType) {
  PatchInstallTarget target{};
  std::strncpy(target.szClientGuid, guid, sizeof target.szClientGuid - 1);
  target.dwScanType = scanType;
  return target;
}

// One row of the outbox as text: kind, arguments that are set, targets.
std::string Describe(const OutboxEntry& e) {
  std::string text = e.kind;
  auto add = [&text](const char* name, auto value) {
    if (value) text += std::string(" ") + name + "=" + std::to_string(*value);
  };
  add("command", e.command);
  add("group", e.groupId);
  add("boot", e.bootTimeScan);
  add("bootmode", e.bootTimeScanMode);
  if (e.accessCode) text += " code=" + *e.accessCode;
  add("manage", e.manageBandwidth);
  add("bandwidth", e.bandwidth);
  for (const auto& t : e.targets) {
    text += " [" + t.clientGuid;
    if (t.scanType) text += ":" + std::to_string(*t.scanType);
    text += "]";
  }
  return text;
}

class CommanderTest : public testsupport::FreshDatabaseTest {
 protected:
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    actinguser::SetName(u"");
  }
  void TearDown() override {
    actinguser::SetName(u"");
    FreshDatabaseTest::TearDown();
  }

  static std::vector<OutboxEntry> Outbox() {
    std::vector<OutboxEntry> entries;
    uint32_t error = 99;
    EXPECT_TRUE(commander::ListOutbox(entries, &error));
    EXPECT_EQ(error, store::kOk);
    return entries;
  }
};

const std::vector<std::string> kThree = {"{A1}", "{B2}", "{C3}"};
const uint8_t kBootPair[2] = {1, 3};
const std::vector<PatchInstallTarget> kPatch = {Target("{P1}", 2), Target("{P2}", 7),
                                                Target("{P3}", 0)};
const uint32_t kBackupRequest = 1;

struct CallCase {
  const char* name;
  std::function<bool(uint32_t*)> call;
  std::string row;  // Describe() of the row it writes
};

const std::vector<CallCase>& Calls() {
  static const std::vector<CallCase> calls = {
      {"for clients",
       [](uint32_t* e) { return AgentServerPerformActionForClients(&kThree, 26, e); },
       "clients-command command=26 [{A1}] [{B2}] [{C3}]"},
      {"scan",
       [](uint32_t* e) { return AgentServerPerformScanForClients(&kThree, 1, kBootPair, e); },
       "clients-scan command=1 boot=1 bootmode=3 [{A1}] [{B2}] [{C3}]"},
      {"scan without pair",
       [](uint32_t* e) { return AgentServerPerformScanForClients(&kThree, 1, nullptr, e); },
       "clients-scan command=1 boot=0 bootmode=0 [{A1}] [{B2}] [{C3}]"},
      {"one client",
       [](uint32_t* e) {
         uint32_t result = 99;
         const bool ok = AgentServerPerformAction("{U1}", 0, &result, e);
         EXPECT_EQ(result, ok ? commander::kActionAccepted : commander::kActionNotSent);
         return ok;
       },
       "client-action command=0 [{U1}]"},
      {"override",
       [](uint32_t* e) { return AgentServerPerformActionOverride("{T1}", 22, "AB12CD34EF", e); },
       "client-override command=22 code=AB12CD34EF [{T1}]"},
      {"patch install",
       [](uint32_t* e) { return AgentServerPerformPatchInstallForClients(&kPatch, e); },
       "patch-install [{P1}:2] [{P2}:0] [{P3}:0]"},
      {"group change", [](uint32_t* e) { return AgentServerNotifyGroupChange(65535, e); },
       "group-change group=65535"},
      {"autobackup", [](uint32_t* e) { return CPAgentServerAutobackup(&kBackupRequest, e); },
       "autobackup command=1"},
      {"directory sync", [](uint32_t* e) { return AgentServerNotifySyncWithADC(3, e); },
       "directory-sync command=3"},
      {"bandwidth, no setting stored",
       [](uint32_t* e) { return AgentServerNotifyBandwidthForClient(e); }, "bandwidth"},
  };
  return calls;
}

TEST_F(CommanderTest, EachCallWritesItsRow) {
  actinguser::SetName(u"Ad\u00e9le 'admin\"; DROP TABLE x;--");
  const int64_t before = store::Now();
  for (const CallCase& c : Calls()) {
    SCOPED_TRACE(c.name);
    uint32_t error = 99;
    EXPECT_TRUE(c.call(&error));
    EXPECT_EQ(error, store::kOk);
    const auto entries = Outbox();
    ASSERT_FALSE(entries.empty());
    const OutboxEntry& last = entries.back();
    EXPECT_EQ(Describe(last), c.row);
    EXPECT_EQ(last.actingUser, "Ad\xC3\xA9le 'admin\"; DROP TABLE x;--");
    EXPECT_GE(last.createdAt, before);
  }
  EXPECT_EQ(Outbox().size(), Calls().size());
}

TEST_F(CommanderTest, StoppedAgentServerAcceptsNothing) {
  uint32_t error = 99;
  ASSERT_TRUE(commander::SetAgentServerRunning(false, &error));
  bool running = true;
  ASSERT_TRUE(commander::IsAgentServerRunning(&running, &error));
  EXPECT_FALSE(running);
  for (const CallCase& c : Calls()) {
    SCOPED_TRACE(c.name);
    error = 99;
    EXPECT_FALSE(c.call(&error));
    EXPECT_EQ(error, commander::kErrAgentServerStopped);
  }
  EXPECT_TRUE(Outbox().empty());

  ASSERT_TRUE(commander::SetAgentServerRunning(true, &error));
  ASSERT_TRUE(commander::IsAgentServerRunning(&running, &error));
  EXPECT_TRUE(running);
  EXPECT_TRUE(Calls().front().call(&error));
  EXPECT_EQ(Outbox().size(), 1u);
}

TEST_F(CommanderTest, BandwidthRowCarriesTheStoredSetting) {
  ClientInstallSettings install{};
  install.byManageBandwidth = 1;
  install.dwBandwidth = 512;
  uint32_t error = 0;
  ASSERT_TRUE(SetACAdminSetting(kSettingClientInstall, 0, &install, 3, &error));
  ASSERT_TRUE(AgentServerNotifyBandwidthForClient(&error));
  EXPECT_EQ(Describe(Outbox().back()), "bandwidth manage=1 bandwidth=512");
}

TEST_F(CommanderTest, GuidLists) {
  const std::string long45(45, 'g');
  const std::string utf8 = "{\xC3\xA9'\"<&>;--}";
  struct Case {
    const char* name;
    std::vector<std::string> guids;
    std::string row;  // empty: refused with error 2
  };
  const Case kCases[] = {
      {"cut to 39", {long45}, "clients-command command=3 [" + std::string(39, 'g') + "]"},
      {"repeats once, empties skipped",
       {"{A}", "", "{B}", "{A}", std::string("{C}\0tail", 8)},
       "clients-command command=3 [{A}] [{B}] [{C}]"},
      {"metacharacters and non-ASCII", {utf8}, "clients-command command=3 [" + utf8 + "]"},
      {"empty list", {}, ""},
      {"only empty texts", {"", std::string(1, '\0')}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t count = Outbox().size();
    uint32_t error = 99;
    const bool ok = AgentServerPerformActionForClients(&c.guids, 3, &error);
    if (c.row.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, store::kErrFailed);
      EXPECT_EQ(Outbox().size(), count);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Describe(Outbox().back()), c.row);
    }
  }
  uint32_t error = 0;
  EXPECT_FALSE(AgentServerPerformActionForClients(nullptr, 3, &error));
  EXPECT_EQ(error, store::kErrFailed);
  // A patch target whose GUID field is not terminated is read within it.
  PatchInstallTarget unterminated{};
  std::memset(unterminated.szClientGuid, 'u', sizeof unterminated.szClientGuid);
  unterminated.dwScanType = 1;
  const std::vector<PatchInstallTarget> targets = {unterminated};
  ASSERT_TRUE(AgentServerPerformPatchInstallForClients(&targets, &error));
  EXPECT_EQ(Describe(Outbox().back()), "patch-install [" + std::string(39, 'u') + ":1]");
}

TEST_F(CommanderTest, RefusedArguments) {
  uint32_t result = 99;
  uint32_t e[6] = {};
  const std::vector<PatchInstallTarget> noTargets;
  const bool results[] = {
      AgentServerPerformActionOverride("{T1}", 22, "ABCDEFGHIJK", &e[0]),  // 11 characters
      AgentServerPerformActionOverride(nullptr, 22, "A", &e[1]),
      AgentServerPerformAction("", 0, &result, &e[2]),
      AgentServerPerformPatchInstallForClients(&noTargets, &e[3]),
      AgentServerNotifySyncWithADC(4, &e[4]),
      CPAgentServerAutobackup(nullptr, &e[5]),
  };
  for (size_t i = 0; i < std::size(results); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(results[i]);
    EXPECT_EQ(e[i], store::kErrFailed);
  }
  EXPECT_EQ(result, commander::kActionNotSent);
  EXPECT_TRUE(Outbox().empty());
}

TEST_F(CommanderTest, VerifyDomainUserReportsUnreachableDomain) {
  uint32_t error = 0;
  EXPECT_FALSE(AgentServerVerifyDomainUser(u"corp", u"admin@corp", u"secret", &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_TRUE(Outbox().empty());
}

TEST_F(CommanderTest, FailedTargetLeavesNoRow) {
  // A target write that fails half-way must not leave the command behind
  // with some of its clients.
  ASSERT_TRUE(store::Exec(store::Db(),
                          "CREATE TRIGGER refuse_target BEFORE INSERT ON agent_outbox_targets "
                          "WHEN NEW.client_guid = '{BAD}' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  const std::vector<std::string> guids = {"{OK1}", "{BAD}", "{OK2}"};
  uint32_t error = 0;
  EXPECT_FALSE(AgentServerPerformActionForClients(&guids, 3, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_TRUE(Outbox().empty());
  store::Stmt targets(store::Db(), "SELECT COUNT(*) FROM agent_outbox_targets");
  ASSERT_EQ(targets.Step(), store::kRow);
  EXPECT_EQ(targets.Int(0), 0);
}

TEST_F(CommanderTest, UnknownActingUserIsEmpty) {
  uint32_t error = 0;
  ASSERT_TRUE(AgentServerNotifyGroupChange(4, &error));
  EXPECT_EQ(Outbox().back().actingUser, "");
}

TEST_F(CommanderTest, UnreachableDatabaseIsErrorThree) {
  ASSERT_TRUE(testsupport::WriteFile(dir_.path() + "junk.db", std::string(4096, 'j')));
  for (const char* file : {"missing.db", "junk.db"}) {
    SCOPED_TRACE(file);
    store::UseDatabase(dir_.path() + file);
    for (const CallCase& c : Calls()) {
      SCOPED_TRACE(c.name);
      uint32_t error = 0;
      EXPECT_FALSE(c.call(&error));
      EXPECT_EQ(error, store::kErrUnreachable);
    }
    uint32_t error = 0;
    bool running = false;
    EXPECT_FALSE(commander::IsAgentServerRunning(&running, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    error = 0;
    EXPECT_FALSE(commander::SetAgentServerRunning(true, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    std::vector<OutboxEntry> entries;
    error = 0;
    EXPECT_FALSE(commander::ListOutbox(entries, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
  }
}

}  // namespace
