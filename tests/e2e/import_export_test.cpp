// import_export_test.cpp: the real consolectl import, export and demo: the
// small fixture round-trips byte for byte through a fresh console, a bad
// file names its first bad field and writes nothing, demo consoles hold
// every client status, and awkward names come back unchanged.
#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/console_fixture.h"

namespace {

using testsupport::ConsoleTest;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TestConsole;
using testsupport::WriteFile;

std::string Fixture() {
  return ReadFile(testsupport::SourcePath("tests/data/console_small.json"));
}

// Writes `text` into the console's root and imports it.
RunResult Import(const TestConsole& console, const std::string& text) {
  const std::string path = console.root() + "import.json";
  EXPECT_TRUE(WriteFile(path, text));
  return console.Consolectl({"import", path});
}

std::string Export(const TestConsole& console) {
  const RunResult run = console.Consolectl({"export"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST_F(ConsoleTest, FixtureRoundTripsByteForByte) {
  const std::string fixture = Fixture();
  ASSERT_FALSE(fixture.empty());
  const RunResult run = Import(console_, fixture);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "imported 3 policies, 4 groups, 1 group administrators, 8 clients, 6 action records, 2 "
            "incidents, 3 settings, DLP scan settings: stored, patch scan settings, 2 "
            "patch-management servers, upload information\n");
  // The fixture is written in export's own form, so its export is itself.
  const std::string first = Export(console_);
  EXPECT_EQ(first, fixture);

  TestConsole fresh;
  ASSERT_TRUE(fresh.ok());
  ASSERT_EQ(Import(fresh, first).exitCode, 0);
  EXPECT_EQ(Export(fresh), first);
  // Importing the same file again changes nothing.
  ASSERT_EQ(Import(fresh, first).exitCode, 0);
  EXPECT_EQ(Export(fresh), first);
  // Export to a file writes the same bytes.
  const std::string file = fresh.root() + "out.json";
  ASSERT_EQ(fresh.Consolectl({"export", file}).exitCode, 0);
  EXPECT_EQ(ReadFile(file), first);

  // The pages see what was imported: a group name through the group library.
  fresh.UseInThisProcess();
  SubGroupRecord group{};
  uint32_t error = 0;
  ASSERT_TRUE(GetGroupDetails(3, &group, &error)) << error;
  EXPECT_EQ(platform::Utf16ToUtf8(group.wszGroupName), "Sales 'Nord' – Büro");
  EXPECT_EQ(group.wParentGroupId, 2);
  EXPECT_EQ(group.wPolicyId, 3);
}

// A valid group 2, then what each row appends (the sections after groups).
std::string WithGroup(const std::string& rest) {
  return R"({"groups": [{"id": 2, "parent": 1, "name": "Valid", "guid": "{G2}", "policy": 1}])" +
         (rest.empty() ? std::string() : ", " + rest) + "}";
}

TEST_F(ConsoleTest, BadFileNamesItsFirstBadFieldAndWritesNothing) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // after "consolectl: import: "
  };
  const std::string good = R"({"guid": "{C1}", "group": 2})";
  const std::vector<Case> cases = {
      {"ip",
       WithGroup(R"("clients": [)" + good + R"(, {"guid": "{C2}", "ipAddress": "10.0.0.256"}])"),
       "clients[1].ipAddress: not an IPv4 address"},
      {"ip_short", WithGroup(R"("clients": [{"guid": "{C2}", "clientIp": "10.0.0"}])"),
       "clients[0].clientIp: not an IPv4 address"},
      {"unknown_field", WithGroup(R"("clients": [{"guid": "{C2}", "ipAdress": "10.0.0.1"}])"),
       "clients[0].ipAdress: unknown field"},
      {"date",
       WithGroup(R"("clients": [)" + good + R"(, {"guid": "{C2}", "lastScanTime": "yesterday"}])"),
       "clients[1].lastScanTime: not a date \"YYYY-MM-DD HH:MM:SS\" or null"},
      {"month_13",
       WithGroup(R"("clients": [{"guid": "{C2}", "virusDbDate": "2024-13-01 00:00:00"}])"),
       "clients[0].virusDbDate: date out of range"},
      {"negative_flags", WithGroup(R"("clients": [{"guid": "{C2}", "statusFlags": -1}])"),
       "clients[0].statusFlags: not a whole number from 0 to 4294967295"},
      {"fraction", WithGroup(R"("clients": [{"guid": "{C2}", "versionMajor": 1.5}])"),
       "clients[0].versionMajor: not a whole number from 0 to 65535"},
      {"platform_range", WithGroup(R"("clients": [{"guid": "{C2}", "osPlatform": 40000}])"),
       "clients[0].osPlatform: not a whole number from -32768 to 32767"},
      {"unknown_group", WithGroup(R"("clients": [{"guid": "{C2}", "group": 5}])"),
       "clients[0].group: no group 5 in the file"},
      {"unknown_policy", WithGroup(R"("clients": [{"guid": "{C2}", "policy": 7}])"),
       "clients[0].policy: no policy 7 in the file"},
      {"guid_twice", WithGroup(R"("clients": [)" + good + ", " + good + "]"),
       "clients[1].guid: listed twice"},
      {"guid_long",
       WithGroup(R"("clients": [{"guid": "{01234567890123456789012345678901234567}"}])"),
       "clients[0].guid: longer than 39 characters"},
      {"guid_missing", WithGroup(R"("clients": [{"group": 2}])"), "clients[0].guid: missing"},
      {"mac_long",
       WithGroup(R"("clients": [{"guid": "{C2}", "macAddresses": ["", "00-11-22-33-44-55-66"]}])"),
       "clients[0].macAddresses[1]: longer than 17 characters"},
      {"log_path", WithGroup(R"("clients": [{"guid": "{C2}", "installerLog": "../x.log"}])"),
       "clients[0].installerLog: not a plain file name"},
      {"nul", WithGroup(R"("clients": [{"guid": "{C2}", "computerName": "a\u0000b"}])"),
       "clients[0].computerName: holds a NUL character"},
      {"text_is_number", WithGroup(R"("clients": [{"guid": "{C2}", "domainName": 5}])"),
       "clients[0].domainName: not a text"},
      {"parent_unknown", R"({"groups": [{"id": 2, "parent": 9, "name": "A", "guid": "{G2}"}]})",
       "groups[0].parent: no group 9 in the file"},
      {"parent_loop",
       R"({"groups": [{"id": 2, "parent": 3, "name": "A", "guid": "{G2}"},
                      {"id": 3, "parent": 2, "name": "B", "guid": "{G3}"}]})",
       "groups[0].parent: the groups' parents form a loop"},
      {"sibling_name",
       R"({"groups": [{"id": 2, "parent": 1, "name": "A", "guid": "{G2}"},
                      {"id": 3, "parent": 1, "name": "A", "guid": "{G3}"}]})",
       "groups[1].name: group 1 already has a sub-group of this name"},
      {"root_parent", R"({"groups": [{"id": 1, "parent": 1, "name": "A", "guid": "{G1}"}]})",
       "groups[0].parent: must be null for the root group 1"},
      {"group_guid_twice",
       R"({"groups": [{"id": 2, "parent": 1, "name": "A", "guid": "{G}"},
                      {"id": 3, "parent": 1, "name": "B", "guid": "{G}"}]})",
       "groups[1].guid: another group has this GUID"},
      {"policy_name_empty", R"({"policies": [{"id": 2, "name": ""}]})", "policies[0].name: empty"},
      {"policy_id_zero", R"({"policies": [{"id": 0, "name": "P"}]})",
       "policies[0].id: policy ids start at 1"},
      {"admin_group", WithGroup(R"("administrators": [{"guid": "{A}", "groups": [2, 9]}])"),
       "administrators[0].groups[1]: no group 9 in the file"},
      {"admin_name_long",
       WithGroup(R"("administrators": [{"guid": "{A}", "name": ")" + std::string(100, 'n') +
                 "\"}]"),
       "administrators[0].name: longer than 99 UTF-16 characters"},
      {"action_time",
       WithGroup(R"("actions": [{"guid": "{C1}", "type": 1, "time": "2023-02-29 10:00:00"}])"),
       "actions[0].time: time out of range (1970 to 9999, a real day)"},
      {"action_twice",
       WithGroup(R"("actions": [{"guid": "{C1}", "type": 1, "time": "2024-01-01 00:00:00"},
                                {"guid": "{C1}", "type": 1, "time": "2024-01-02 00:00:00"}])"),
       "actions[1].type: a record of this GUID and type is listed twice"},
      {"setting_type", WithGroup(R"("settings": [{"type": 7, "hex": "00"}])"),
       "settings[0].type: unknown setting type 7"},
      {"setting_hex", WithGroup(R"("settings": [{"type": 9, "hex": "zz"}])"),
       "settings[0].hex: not hexadecimal bytes"},
      {"setting_size", WithGroup(R"("settings": [{"type": 9, "hex": "0102"}])"),
       "settings[0].hex: 2 bytes; type 9 records are 1 bytes"},
      {"dlp_status", WithGroup(R"("dlp": {"stored": {"fileTypes": [{"id": 1, "status": 300}]}})"),
       "dlp.stored.fileTypes[0].status: not a whole number from 0 to 255"},
      {"patch_mode", R"({"patchScanNow": {"scanMode": 256, "scanPriority": 1}})",
       "patchScanNow.scanMode: not a whole number from 0 to 255"},
      {"patch_server_size",
       R"({"patchServers": [{"id": 1, "settingsHex": "00", "summaryHex": "00"}]})",
       "patchServers[0].settingsHex: 1 bytes; server settings records are 280 bytes"},
      {"patch_server_id",
       R"({"patchServers": [{"id": 0, "settingsHex": "00", "summaryHex": "00"}]})",
       "patchServers[0].id: server ids start at 1"},
      {"upload_size", R"({"uploadInfo": {"hex": "0001"}})",
       "uploadInfo.hex: 2 bytes; the upload-information record is 145 bytes"},
      {"version", R"({"version": 2})", "version: this build reads version 1 files"},
      {"top_level_typo", R"({"client": []})", "client: unknown field"},
      {"not_a_list", R"({"clients": {}})", "clients: not a list"},
      {"not_an_object", "[1, 2]", "(document): not a JSON object"},
  };
  const std::string before = Export(console_);
  ASSERT_FALSE(before.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Import(console_, c.file);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "consolectl: import: " + c.error + "\n");
    EXPECT_EQ(Export(console_), before);
  }
  // The valid group listed before the bad client is not in the database.
  console_.UseInThisProcess();
  SubGroupRecord group{};
  uint32_t error = 0;
  EXPECT_FALSE(GetGroupDetails(2, &group, &error));
  EXPECT_EQ(error, store::kErrNoRecord);
}

TEST_F(ConsoleTest, ImportThatIsNotJsonOrNotThereFailsInOneLine) {
  // A number beyond a double is refused like a syntax error, not a crash.
  for (const char* text : {"{\"clients\": [", "{\"version\": 1e999}"}) {
    SCOPED_TRACE(text);
    const RunResult run = Import(console_, text);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err.rfind("consolectl: import: not a JSON document: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  }
  RunResult run = console_.Consolectl({"import", console_.root() + "missing.json"});
  EXPECT_EQ(run.err, "consolectl: import: cannot read " + console_.root() + "missing.json\n");
}

// A file that passes every check but that the database refuses half-way
// (a group name a stored sibling already has): the policies and the groups
// written before the refusal are rolled back with it.
TEST_F(ConsoleTest, RefusalInsideTheTransactionRollsEverythingBack) {
  ASSERT_EQ(
      Import(console_, R"({"groups": [{"id": 2, "parent": 1, "name": "Taken", "guid": "{G2}"}]})")
          .exitCode,
      0);
  const std::string before = Export(console_);
  const RunResult run = Import(console_, R"({
    "policies": [{"id": 5, "name": "New policy"}],
    "groups": [{"id": 3, "parent": 1, "name": "Fine", "guid": "{G3}", "policy": 5},
               {"id": 4, "parent": 1, "name": "Taken", "guid": "{G4}"}],
    "clients": [{"guid": "{C1}", "group": 3}]})");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "consolectl: import: groups[1]: a sub-group of its parent already has this name\n");
  EXPECT_EQ(Export(console_), before);
}

// Texts with SQL metacharacters, quotes, markup and non-ASCII come back
// unchanged in every name field.
TEST_F(ConsoleTest, AwkwardNamesComeBackUnchanged) {
  const std::vector<std::string> names = {
      "O'Brien's \"group\"", "'; DROP TABLE clients; --", "%_\\ LIKE [x]",    "<b>&amp;</b>",
      "Ærø – Zürich 東京 😀", "tab\tand\nnewline",         "?1 ?2 :name @p $v"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    nlohmann::json doc = {
        {"policies", {{{"id", 2}, {"name", name}}}},
        {"groups", {{{"id", 2}, {"parent", 1}, {"name", name}, {"guid", "{G2}"}, {"policy", 2}}}},
        {"administrators", {{{"guid", "{A1}"}, {"name", name}, {"groups", {2}}}}},
        {"clients",
         {{{"guid", "{C1}"},
           {"group", 2},
           {"computerName", name},
           {"domainName", name},
           {"platformName", name},
           {"productName", name}}}},
        {"dlp",
         {{"stored",
           {{"scanPaths", {{{"excludeInclude", 1}, {"path", name}}}},
            {"userDictionaries", {{{"id", 1}, {"name", name}, {"words", name}}}}}}}}};
    const RunResult run = Import(console_, doc.dump());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json out = nlohmann::json::parse(Export(console_));
    EXPECT_EQ(out["policies"][1]["name"], name);
    EXPECT_EQ(out["groups"][1]["name"], name);
    EXPECT_EQ(out["administrators"][0]["name"], name);
    for (const char* field : {"computerName", "domainName", "platformName", "productName"})
      EXPECT_EQ(out["clients"][0][field], name) << field;
    EXPECT_EQ(out["dlp"]["stored"]["scanPaths"][0]["path"], name);
    EXPECT_EQ(out["dlp"]["stored"]["userDictionaries"][0]["name"], name);
    EXPECT_EQ(out["dlp"]["stored"]["userDictionaries"][0]["words"], name);
  }
}

// Seconds of "YYYY-MM-DD HH:MM:SS" (UTC), for comparing ages.
int64_t Seconds(const std::string& text) {
  std::tm parts{};
  if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts)) return 0;
  return static_cast<int64_t>(timegm(&parts));
}

TEST_F(ConsoleTest, DemoConsoleHasEveryKindOfClient) {
  const std::vector<std::string> args = {"demo",  "--clients",          "500", "--seed", "7",
                                         "--now", "2024-05-01 12:00:00"};
  RunResult run = console_.Consolectl(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string exported = Export(console_);
  const nlohmann::json doc = nlohmann::json::parse(exported);
  ASSERT_EQ(doc["clients"].size(), 500u);
  EXPECT_EQ(doc["groups"].size(), 11u);  // the root and 500 / 50
  EXPECT_GE(doc["policies"].size(), 3u);
  EXPECT_GE(doc["administrators"].size(), 1u);
  EXPECT_GE(doc["settings"].size(), 3u);

  const int64_t now = Seconds("2024-05-01 12:00:00");
  std::set<std::string> statuses;
  std::set<int> platforms, avStates, groups;
  int oldDatabases = 0, freshDatabases = 0;
  for (const auto& c : doc["clients"]) {
    const uint32_t flags = c["statusFlags"];
    if (flags & 0x02)
      statuses.insert("disconnected");
    else if (c["roaming"] == 1 && (flags & 0x20))
      statuses.insert("roaming");
    else if (flags & 0x01)
      statuses.insert("online");
    else
      statuses.insert("offline");
    platforms.insert(c["osPlatform"] == 0 ? 0 : 1);
    avStates.insert(c["avInstalled"].get<int>());
    groups.insert(c["group"].get<int>());
    if (c["virusDbDate"].is_string()) {
      const int64_t age = now - Seconds(c["virusDbDate"].get<std::string>());
      (age > 72 * 3600 ? oldDatabases : freshDatabases)++;
    }
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"online", "offline", "disconnected", "roaming"}));
  EXPECT_EQ(platforms, (std::set<int>{0, 1}));
  EXPECT_EQ(avStates, (std::set<int>{0, 1}));
  EXPECT_GE(groups.size(), 5u);
  EXPECT_GT(oldDatabases, 0);
  EXPECT_GT(freshDatabases, 0);
  std::set<int> actionTypes;
  for (const auto& a : doc["actions"]) actionTypes.insert(a["type"].get<int>());
  EXPECT_GE(actionTypes.size(), 3u);

  // The same seed and moment make the same console; another seed does not.
  TestConsole again;
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again.Consolectl(args).exitCode, 0);
  EXPECT_EQ(Export(again), exported);
  TestConsole other;
  ASSERT_TRUE(other.ok());
  ASSERT_EQ(
      other.Consolectl({"demo", "--clients", "500", "--seed", "8", "--now", "2024-05-01 12:00:00"})
          .exitCode,
      0);
  EXPECT_NE(Export(other), exported);
  // And the demo console round-trips like any other.
  TestConsole copy;
  ASSERT_TRUE(copy.ok());
  ASSERT_EQ(Import(copy, exported).exitCode, 0);
  EXPECT_EQ(Export(copy), exported);
}

}  // namespace
