// records_test.cpp: the packed records read and write the documented bytes.
// Offsets and sizes are checked at compile time in the headers; these cases
// check what that cannot: byte order, unaligned wide fields, and text fields
// written and read back through the UTF-16 helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/records/agent_records.h"
#include "services/records/client_action.h"
#include "services/records/client_list_record.h"
#include "services/records/client_table_record.h"
#include "services/records/directory_sync_records.h"
#include "services/records/group_records.h"

namespace {

template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &record, sizeof(T));
  return bytes;
}

struct ByteCase {
  const char* name;
  size_t offset;
  std::vector<uint8_t> expected;
};

void ExpectBytes(const std::vector<uint8_t>& bytes, std::initializer_list<ByteCase> cases) {
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.offset + c.expected.size(), bytes.size());
    const std::vector<uint8_t> got(bytes.begin() + c.offset,
                                   bytes.begin() + c.offset + c.expected.size());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Records, FieldsWrittenLandLittleEndianAtTheirBytes) {
  ClientActionListRecord row{};
  std::strcpy(row.client.szClientGuid, "G1");
  row.client.dwStatusFlags = 0x00000221;
  row.client.nOsPlatform = -2;
  std::strcpy(row.client.szMacAddress[2], "0A");
  row.client.stLastScanTime.wYear = 2024;
  row.client.stLastScanTime.wMilliseconds = 0x0102;
  row.client.wszGroupName[0] = u'\u00E9';
  row.llActionTime = 0x0102030405060708;  // at an odd offset
  row.dwRollbackId = 0xA1B2C3D4;

  ExpectBytes(BytesOf(row), {
                                {"guid", 0, {'G', '1', 0}},
                                {"status flags", 848, {0x21, 0x02, 0x00, 0x00}},
                                {"platform", 2802, {0xFE, 0xFF}},
                                {"third mac", 954, {'0', 'A', 0}},
                                {"last scan year", 5312, {0xE8, 0x07}},
                                {"last scan ms", 5326, {0x02, 0x01}},
                                {"group name", 5450, {0xE9, 0x00, 0x00, 0x00}},
                                {"action time", 5966, {8, 7, 6, 5, 4, 3, 2, 1}},
                                {"rollback id", 5974, {0xD4, 0xC3, 0xB2, 0xA1}},
                            });

  ClientActionInfo info{};
  info.dwActionType = kActionRollback;
  info.dwActionStatus = kActionNotSupported;
  info.llActionTime = -1;
  info.dwActionDetail = kActionDetailRollback;
  ExpectBytes(BytesOf(info), {
                                 {"type", 40, {10, 0, 0, 0}},
                                 {"status", 44, {13, 0, 0, 0}},
                                 {"time", 48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                 {"detail", 56, {2, 0, 0, 0}},
                             });
}

TEST(Records, RecordReadFromRawBytes) {
  // A binding as a store would hand it over: bytes at their offsets.
  std::vector<uint8_t> raw(sizeof(GroupSyncRecord), 0);
  raw[0] = 0x34;  // group id 0x1234
  raw[1] = 0x12;
  raw[2] = 'c';  // domain "co"
  raw[4] = 'o';
  raw[2570] = 60;    // interval
  raw[3092] = 0x70;  // password U+2070
  raw[3093] = 0x20;
  raw[3868] = 1;  // install automatically
  GroupSyncRecord sync;
  std::memcpy(&sync, raw.data(), raw.size());

  EXPECT_EQ(sync.wGroupId, 0x1234);
  EXPECT_EQ(platform::U16View(sync.wszDomainName, 260), u"co");
  EXPECT_EQ(sync.wSyncInterval, 60);
  EXPECT_EQ(platform::U16View(sync.wszPassword, 128), u"\u2070");
  EXPECT_EQ(sync.bInstallAuto, 1);

  // The agent and antivirus records are the head and tail of a client row.
  ClientTableRecord client{};
  platform::U16Copy(client.wszComputerName, 260, u"pc-1");
  std::strcpy(client.szInstallerLog, "InstAct.lst");
  AgentInfoRecord agent;
  ClientAvInfoRecord av;
  std::memcpy(&agent, &client, sizeof agent);
  std::memcpy(&av, reinterpret_cast<const uint8_t*>(&client) + kAvInfoOffsetInRow, sizeof av);
  EXPECT_EQ(platform::U16View(agent.wszComputerName, 260), u"pc-1");
  EXPECT_STREQ(av.szInstallerLog, "InstAct.lst");
}

TEST(Records, Utf16FieldsRoundTripAndCutToTheirField) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string expected;
  };
  const std::u16string longName(300, u'x');
  const Case cases[] = {
      {"empty", u"", u""},
      {"non_bmp", u"Gr\u00FCn \U0001F600", u"Gr\u00FCn \U0001F600"},
      {"cut_to_255", longName, longName.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubGroupRecord group{};
    group.byHasChild = 0x5A;  // the neighbour after the policy name
    platform::U16Copy(group.wszGroupName, 256, c.text);
    platform::U16Copy(group.wszPolicyName, 256, c.text);
    EXPECT_EQ(platform::U16View(group.wszGroupName, 256), c.expected);
    EXPECT_EQ(platform::U16View(group.wszPolicyName, 256), c.expected);
    EXPECT_EQ(group.szGroupGuid[0], 0) << "group name ran into the GUID";
    EXPECT_EQ(group.byHasChild, 0x5A) << "policy name ran into the flags";
  }

  // A name item and an address item share the bytes after the type.
  AdExclusionRecord name{};
  name.byType = AdExclusionType::kName;
  platform::U16Copy(name.wszName, 260, u"host");
  ExpectBytes(BytesOf(name), {{"name", 1, {'h', 0, 'o', 0}}});
  AdExclusionRecord range{};
  range.byType = AdExclusionType::kAddressRange;
  std::strcpy(range.szAddress, "10.0.0.1");
  std::strcpy(range.szRangeEnd, "10.0.0.9");
  ExpectBytes(BytesOf(range), {{"start", 1, {'1', '0', '.'}}, {"end", 521, {'1', '0', '.'}}});
}

}  // namespace
