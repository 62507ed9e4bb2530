// ledger_visit_test.cpp: the streamed client lists hand over exactly the
// records of the array calls, in the same order.
#include <gtest/gtest.h>

#include <cstring>

#include "services/clientrows.h"
#include "services/ledger.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class LedgerVisitTest : public testsupport::FreshDatabaseTest {
 protected:
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    uint16_t sub = 0;
    uint32_t err = 0;
    ASSERT_TRUE(CreateGroup(u"Sub", 1, &sub, &err));
    std::vector<clientrows::ClientData> clients;
    for (int i = 0; i < 40; ++i) {
      clientrows::ClientData c;
      c.guid = "{C" + std::to_string(i) + "}";
      c.computerName = "PC-" + std::to_string(i % 7) + "'" + std::to_string(i);
      c.groupId = i % 3 ? 1 : sub;
      c.statusFlags = static_cast<uint32_t>(i);
      c.virusDbDate = {2026, 1, 0, static_cast<uint16_t>(1 + i % 28), 1, 2, 3, 0};
      clients.push_back(c);
    }
    ASSERT_TRUE(clientrows::PutClients(clients, &err));
    ASSERT_TRUE(clientrows::PutClientActions({{"{C3}", 2, 1, 1767225600, 1, 9}}, &err));
  }
};

TEST_F(LedgerVisitTest, SameRecordsAsTheArrayCalls) {
  for (const uint32_t group : {0u, 1u, 2u}) {
    for (const uint8_t sub : {0, 1}) {
      SCOPED_TRACE(std::to_string(group) + "/" + std::to_string(sub));
      uint32_t count = 0, error = 0;
      ClientListRecord* records = nullptr;
      ASSERT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &count, &records, sub, &error));
      const ClientList list(records);
      uint32_t seen = 0;
      ASSERT_TRUE(ledger::VisitClientsForUI(
          group, sub,
          [&](const ClientListRecord& r) {
            EXPECT_LT(seen, count);
            if (seen < count) {
              EXPECT_EQ(memcmp(&r, &records[seen], sizeof r), 0);
            }
            ++seen;
            return true;
          },
          &error));
      EXPECT_EQ(seen, count);

      ClientActionListRecord* actions = nullptr;
      ASSERT_TRUE(DBGetClientsForGroupWithActionForUI(2, static_cast<uint16_t>(group), &count,
                                                      &actions, sub, &error));
      const ClientActionList actionList(actions);
      seen = 0;
      ASSERT_TRUE(ledger::VisitClientsWithActionForUI(
          2, static_cast<uint16_t>(group), sub,
          [&](const ClientActionListRecord& r) {
            if (seen < count) {
              EXPECT_EQ(memcmp(&r, &actions[seen], sizeof r), 0);
            }
            ++seen;
            return true;
          },
          &error));
      EXPECT_EQ(seen, count);
    }
  }
}

TEST_F(LedgerVisitTest, StopsWhenAskedAndReportsAnUnreachableDatabase) {
  uint32_t error = 0, seen = 0;
  EXPECT_TRUE(ledger::VisitClientsForUI(
      0, 1, [&](const ClientListRecord&) { return ++seen < 5; }, &error));
  EXPECT_EQ(seen, 5u);
  store::UseDatabase(dir_.path() + "missing.db");
  EXPECT_FALSE(ledger::VisitClientsForUI(
      0, 1, [](const ClientListRecord&) { return true; }, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
}

}  // namespace
