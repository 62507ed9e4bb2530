// teamrules_visit_test.cpp: the streamed group client table hands over
// exactly the records of GetClientsForGroupOrPolicyEx, in the same order.
#include <gtest/gtest.h>

#include <cstring>

#include "services/clientrows.h"
#include "services/ledger.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class TeamrulesVisitTest : public testsupport::FreshDatabaseTest {
 protected:
  // The sub-group's name is non-ASCII and has a quote. Of the 30 clients, every third goes to it
  // and the rest to the root. Computer names hold a tab, and MAC addresses and scan days vary, so
  // record-by-record comparison covers more than one shape.
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    // A fatal failure in the base setup leaves no database to fill.
    if (HasFatalFailure()) return;
    uint16_t sub = 0;
    uint32_t err = 0;
    ASSERT_TRUE(CreateGroup(u"Sub \u00e9'", 1, &sub, &err));
    std::vector<clientrows::ClientData> clients;
    for (int i = 0; i < 30; ++i) {
      clientrows::ClientData c;
      c.guid = "{T" + std::to_string(i) + "}";
      c.computerName = "PC-" + std::to_string(i % 5) + "\t" + std::to_string(i);
      c.groupId = i % 3 ? 1 : sub;
      c.macAddress[0] = i % 2 ? "00-11-22-33-44-55" : "";
      c.lastScanTime = {2026, 2, 0, static_cast<uint16_t>(1 + i % 28), 9, 5, 0, 0};
      clients.push_back(c);
    }
    ASSERT_TRUE(clientrows::PutClients(clients, &err));
  }
};

TEST_F(TeamrulesVisitTest, SameRecordsAsTheArrayCall) {
  for (const uint32_t group : {0u, 1u, 2u, 99u}) {
    for (const uint8_t sub : {0, 1}) {
      SCOPED_TRACE(std::to_string(group) + "/" + std::to_string(sub));
      uint32_t count = 0, error = 0;
      ClientTableRecordEx* records = nullptr;
      // The array call's output is the reference that each streamed record is compared against.
      ASSERT_TRUE(GetClientsForGroupOrPolicyEx(0, &group, &records, &count, sub, &error));
      const ClientTableList list(records);
      uint32_t seen = 0;
      ASSERT_TRUE(teamrules::VisitClientsForGroupOrPolicyEx(
          0, group, sub,
          [&](const ClientTableRecordEx& r) {
            EXPECT_LT(seen, count);
            // The bound check keeps memcmp from reading past the array when more records are
            // streamed than listed.
            if (seen < count) {
              EXPECT_EQ(memcmp(&r, &records[seen], sizeof r), 0);
            }
            ++seen;
            return true;
          },
          &error));
      EXPECT_EQ(seen, count);
    }
  }
}

TEST_F(TeamrulesVisitTest, StopsWhenAskedAndReportsErrors) {
  uint32_t error = 0, seen = 0;
  const auto all = [](const ClientTableRecordEx&) { return true; };
  EXPECT_TRUE(teamrules::VisitClientsForGroupOrPolicyEx(
      0, 0, 1, [&](const ClientTableRecordEx&) { return ++seen < 4; }, &error));
  EXPECT_EQ(seen, 4u);
  // A first argument of 1 is refused with kErrFailed, as is a null callback.
  EXPECT_FALSE(teamrules::VisitClientsForGroupOrPolicyEx(1, 0, 1, all, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_FALSE(teamrules::VisitClientsForGroupOrPolicyEx(0, 0, 1, nullptr, &error));
  EXPECT_EQ(error, store::kErrFailed);
  store::UseDatabase(dir_.path() + "missing.db");
  EXPECT_FALSE(teamrules::VisitClientsForGroupOrPolicyEx(0, 0, 1, all, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
}

}  // namespace
