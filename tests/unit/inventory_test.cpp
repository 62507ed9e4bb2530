// inventory_test.cpp: the inventory library on a fresh database: what is
// put comes back field for field, a put replaces a client's whole inventory
// or refuses the call with nothing written, the mask and the reported
// sections decide which sections come back, a removed client takes its
// inventory with it, and the array calls hand out what the visitors see.
#include "services/inventory.h"

#include <gtest/gtest.h>

#include "services/clientrows.h"
#include "services/inventory_internal.h"
#include "services/ledger.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"

namespace {

using inventory::ClientInventory;

ClientInventory Full(const std::string& guid) {
  ClientInventory c;
  c.guid = guid;
  c.system = std::make_unique<AssetSystem>();
  c.system->computerName = "PC \xC3\xA9";
  c.system->domain = "CORP";
  inventory::internal::ParseVersion("10.0.19045", &c.system->osVersion);
  c.system->productKey = "ABCDE";
  c.system->accounts = {{"ann", kAccountAdmin, 1700000000, kAccountEnabled},
                        {"guest", kAccountGuest, kUnknownTime, kAccountDisabled}};
  c.system->systemOn = 1700000100;
  c.hardware = std::make_unique<AssetHardware>();
  c.hardware->model = "M1";
  c.hardware->physicalMemory = int64_t{1} << 34;
  c.hardware->memorySlots = {{"DIMM 0", int64_t{1} << 33}, {"DIMM 1", int64_t{1} << 33}};
  c.hardware->disks = {{0, kDiskLocal, {{"C:", "NTFS", 500, 100}, {"D:", "NTFS", 50, 10}}},
                       {1, kDiskRemovable, {}}};
  c.hardware->videoAdapters = {"V1", "V2"};
  c.hardware->monitors = {"M"};
  c.hardware->printers = {{"P", "Room 1"}};
  AssetNetworkAdapter a;
  a.name = "eth0";
  a.dhcpEnabled = 1;
  a.ipv4 = {"10.0.0.1", "10.0.0.2"};
  a.winsServers = {"10.0.0.9"};
  c.hardware->networkAdapters = {a, AssetNetworkAdapter{}};
  c.software = std::make_unique<AssetSoftwareList>();
  AssetProgram p;
  p.name = "Tool";
  p.size = 1024;
  p.licenseStatus = 1;
  inventory::internal::ParseVersion("1.2", &p.version);
  c.software->push_back(p);
  c.software->push_back(AssetProgram{});
  c.updates = std::make_unique<AssetUpdateList>();
  c.updates->push_back({"KB1", "", 1700000200});
  return c;
}

class InventoryTest : public testsupport::FreshDatabaseTest {
 protected:
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    uint16_t sub = 0;
    uint32_t err = 0;
    ASSERT_TRUE(CreateGroup(u"Sub", 1, &sub, &err));
    std::vector<clientrows::ClientData> clients(3);
    clients[0].guid = "{A}";
    clients[0].computerName = "A";
    clients[1].guid = "{B}";
    clients[1].computerName = "B";
    clients[2].guid = "{C}";
    clients[2].computerName = "C";
    clients[2].groupId = sub;
    ASSERT_TRUE(clientrows::PutClients(clients, &err));
  }

  static std::vector<ClientInventory> One(ClientInventory c) {
    std::vector<ClientInventory> list;
    list.push_back(std::move(c));
    return list;
  }
};

std::string HardwareText(const AssetHardware& h) {
  std::string out = h.model + "|" + std::to_string(h.physicalMemory);
  for (const auto& s : h.memorySlots) out += "|" + s.name + "=" + std::to_string(s.capacity);
  for (const auto& d : h.disks) {
    out += "|disk" + std::to_string(d.index) + "/" + std::to_string(d.type);
    for (const auto& v : d.volumes)
      out += ":" + v.name + v.fileSystem + std::to_string(v.freeSpace);
  }
  for (const auto& v : h.videoAdapters) out += "|v=" + v;
  for (const auto& m : h.monitors) out += "|m=" + m;
  for (const auto& p : h.printers) out += "|p=" + p.name + "@" + p.location;
  for (const auto& a : h.networkAdapters) {
    out += "|a=" + a.name + std::to_string(a.dhcpEnabled);
    for (const auto& ip : a.ipv4) out += "," + ip;
    for (const auto& w : a.winsServers) out += ",w" + w;
  }
  return out;
}

TEST_F(InventoryTest, WhatIsPutComesBack) {
  uint32_t err = 0;
  ASSERT_TRUE(inventory::PutInventory(One(Full("{A}")), &err)) << err;
  inventory::SystemAssets got;
  ASSERT_TRUE(GetSystemAssets("{A}", kAssetAllSections, &got.system, &got.hardware, &got.software,
                              &got.updates, &err));
  ASSERT_TRUE(got.system && got.hardware && got.software && got.updates);
  const ClientInventory want = Full("{A}");
  EXPECT_EQ(got.system->computerName, want.system->computerName);
  EXPECT_EQ(inventory::internal::VersionText(got.system->osVersion), "10.0.19045");
  ASSERT_EQ(got.system->accounts.size(), 2u);
  EXPECT_EQ(got.system->accounts[1].userName, "guest");
  EXPECT_EQ(got.system->accounts[1].lastLogon, kUnknownTime);
  EXPECT_EQ(got.system->systemOn, 1700000100);
  EXPECT_EQ(got.system->lastSystemOff, kUnknownTime);
  EXPECT_EQ(HardwareText(*got.hardware), HardwareText(*want.hardware));
  ASSERT_EQ(got.software->size(), 2u);
  EXPECT_EQ(inventory::internal::VersionText((*got.software)[0].version), "1.2");
  EXPECT_EQ((*got.software)[1].licenseStatus, kNoLicenseStatus);
  ASSERT_EQ(got.updates->size(), 1u);
  EXPECT_EQ((*got.updates)[0].installedOn, 1700000200);
}

TEST_F(InventoryTest, SectionsFollowTheReportAndTheMask) {
  ClientInventory c;
  c.guid = "{B}";
  c.software = std::make_unique<AssetSoftwareList>();  // reported empty
  uint32_t err = 0;
  ASSERT_TRUE(inventory::PutInventory(One(std::move(c)), &err));
  ASSERT_TRUE(inventory::PutInventory(One(Full("{A}")), &err));
  struct Case {
    const char* guid;
    uint32_t mask;
    bool system, hardware, software, updates;
  };
  const Case cases[] = {
      {"{B}", kAssetAllSections, false, false, true, false},
      {"{A}", kAssetHardware | kAssetUpdates, false, true, false, true},
      {"{C}", kAssetAllSections, false, false, false, false},  // nothing reported
      {"{NONE}", kAssetAllSections, false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.guid) + " " + std::to_string(k.mask));
    inventory::SystemAssets got;
    ASSERT_TRUE(GetSystemAssets(k.guid, k.mask, &got.system, &got.hardware, &got.software,
                                &got.updates, &err));
    EXPECT_EQ(got.system != nullptr, k.system);
    EXPECT_EQ(got.hardware != nullptr, k.hardware);
    EXPECT_EQ(got.software != nullptr, k.software);
    EXPECT_EQ(got.updates != nullptr, k.updates);
    if (got.software && k.guid == std::string("{B}")) {
      EXPECT_TRUE(got.software->empty());
    }
  }
}

TEST_F(InventoryTest, PutReplacesTheWholeInventoryOrNothing) {
  uint32_t err = 0;
  ASSERT_TRUE(inventory::PutInventory(One(Full("{A}")), &err));
  // A smaller report replaces the lists, it does not merge into them.
  ClientInventory smaller;
  smaller.guid = "{A}";
  smaller.hardware = std::make_unique<AssetHardware>();
  smaller.hardware->memorySlots = {{"only", 1}};
  ASSERT_TRUE(inventory::PutInventory(One(std::move(smaller)), &err)) << err;
  std::vector<ClientInventory> all;
  ASSERT_TRUE(inventory::GetAllInventory(all, &err));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].system);
  ASSERT_TRUE(all[0].hardware);
  EXPECT_EQ(HardwareText(*all[0].hardware), "|0|only=1");

  // Refused calls write nothing, not even their valid entries.
  struct Case {
    const char* name;
    std::vector<std::string> guids;
    bool longText;
  };
  const Case cases[] = {
      {"unknown_client", {"{B}", "{NOT-A-CLIENT}"}, false},
      {"guid_twice", {"{B}", "{B}"}, false},
      {"guid_too_long", {"{B}", std::string(260, 'G')}, false},
      {"text_too_long", {"{B}"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<ClientInventory> list;
    for (const std::string& g : k.guids) list.push_back(Full(g));
    if (k.longText) list.back().system->osName = std::string(1025, 'x');
    std::string what;
    EXPECT_FALSE(inventory::PutInventory(list, &err, &what));
    EXPECT_EQ(err, service::kErrFailed);
    EXPECT_FALSE(what.empty());
    ASSERT_TRUE(inventory::GetAllInventory(all, &err));
    EXPECT_EQ(all.size(), 1u);
  }
}

TEST_F(InventoryTest, RemovedClientTakesItsInventory) {
  uint32_t err = 0;
  ASSERT_TRUE(inventory::PutInventory(One(Full("{A}")), &err));
  const std::vector<std::string> guids = {"{A}"};
  ASSERT_TRUE(DeleteClientTableRecsByGUIDs(&guids, &err)) << err;
  store::Connection* db = store::Db();
  for (const char* table : {"asset_reports", "asset_programs", "asset_volumes",
                            "asset_adapter_addresses", "asset_accounts"}) {
    store::Stmt count(db, std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_EQ(count.Step(), store::kRow);
    EXPECT_EQ(count.Int(0), 0) << table;
  }
}

TEST_F(InventoryTest, BadArgumentsAreRefused) {
  AssetSystem* s = nullptr;
  AssetHardware* h = nullptr;
  AssetSoftwareList* p = nullptr;
  AssetUpdateList* u = nullptr;
  uint32_t err = 0;
  const std::string longGuid(inventory::kGuidMax + 1, 'G');
  EXPECT_FALSE(GetSystemAssets(longGuid.c_str(), kAssetAllSections, &s, &h, &p, &u, &err));
  EXPECT_EQ(err, service::kErrFailed);
  EXPECT_FALSE(GetSystemAssets(nullptr, kAssetAllSections, &s, &h, &p, &u, &err));
  EXPECT_FALSE(GetSystemAssets("{A}", kAssetAllSections, &s, nullptr, &p, &u, &err));
  EXPECT_FALSE(AMGetClientsInfoGroupWise(1, 0, nullptr, &err));
  EXPECT_FALSE(AMGetClientsInfoGroupWiseForCSV(1, 0, nullptr, &err));
}

TEST_F(InventoryTest, ListsOfAGroup) {
  uint32_t err = 0;
  ASSERT_TRUE(inventory::PutInventory(One(Full("{A}")), &err));
  struct Case {
    uint16_t group;
    uint8_t subGroups;
    std::string names;  // computer names in order
  };
  const Case cases[] = {
      {1, 0, "A,B,"}, {1, 1, "A,B,C,"}, {0, 1, "A,B,C,"}, {2, 0, "C,"}, {9, 1, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.group) + "/" + std::to_string(k.subGroups));
    std::vector<AssetClientInfo>* raw = nullptr;
    ASSERT_TRUE(AMGetClientsInfoGroupWise(k.group, k.subGroups, &raw, &err));
    const inventory::ClientsInfo list(raw);
    EXPECT_EQ(err, k.names.empty() ? service::kErrNoRecord : service::kOk);
    std::string names;
    for (const AssetClientInfo& c : *list) names += c.computerName + ",";
    EXPECT_EQ(names, k.names);
    std::vector<AssetClientCsvInfo>* rawCsv = nullptr;
    ASSERT_TRUE(AMGetClientsInfoGroupWiseForCSV(k.group, k.subGroups, &rawCsv, &err));
    const inventory::ClientsInfoForCsv csv(rawCsv);
    ASSERT_EQ(csv->size(), list->size());
    if (!csv->empty() && (*csv)[0].computerName == "A") {
      EXPECT_TRUE((*csv)[0].hardwareReported);
      EXPECT_EQ((*csv)[0].diskCapacity, 550);
      EXPECT_EQ((*csv)[0].diskFreeSpace, 110);
      EXPECT_EQ((*csv)[0].productKey, "ABCDE");
      EXPECT_EQ((*list)[0].groupName, "");  // the root group
      EXPECT_EQ((*list)[0].model, "M1");
    }
  }
}

TEST(InventoryVersion, TextsAndParts) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  const Case cases[] = {
      {"", true, ""},
      {"10", true, "10"},
      {"10.0.19045.3803", true, "10.0.19045.3803"},
      {"1.2.3.4.5", false, ""},
      {"1..2", false, ""},
      {"1.", false, ""},
      {"a", false, ""},
      {"4294967295", false, ""},
      {"4294967294", true, "4294967294"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AssetVersion v;
    EXPECT_EQ(inventory::internal::ParseVersion(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(inventory::internal::VersionText(v), c.back);
    }
  }
}

}  // namespace
