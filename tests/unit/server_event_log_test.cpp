// server_event_log_test.cpp: message texts from msgcatalog, event message
// formatting, and the event writer in a dynamically linked host (this test
// program, whose store the report module uses). The statically
// linked CGI host is covered end to end (tests/e2e/server_event_test.cpp).
#include "common/server_event_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/string_table.h"
#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/hostpaths.h"
#include "services/store/store.h"
#include "tests/support/shared_root.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string CatalogPath() {
  return testsupport::SharedConsoleRoot() + platform::kMsgcatalogFile;
}

class MessageCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::WriteFile(CatalogPath(),
                                       "3214\tPolicy %s was applied to group %s.\n7\t\n8\t" +
                                           std::string(300, 'z') + "\n9\tabc\xF0\x9F\x98\x80\n"));
  }
  void TearDown() override { std::remove(CatalogPath().c_str()); }
};

TEST_F(MessageCatalog, ReadsTexts) {
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t length;      // given
    std::u16string text;  // expected in the buffer
    uint32_t expectedLength;
  };
  const Case kCases[] = {
      {"whole", 3214, 260, u"Policy %s was applied to group %s.", 34},
      {"cut_to_length_minus_one", 8, 260, std::u16string(259, u'z'), 259},
      {"small_buffer", 3214, 7, u"Policy", 6},
      {"length_one_gives_empty", 3214, 1, u"", 0},
      // Cutting at 4 would keep half of the pair: the text stops before it.
      {"surrogate_pair_not_split", 9, 5, u"abc", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[kServerEventMessageChars];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint32_t length = c.length, error = 0;
    ASSERT_TRUE(GetResourceStringByID(c.id, buffer, &length, &error));
    EXPECT_EQ(length, c.expectedLength);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(error, 0u);
  }
}

TEST_F(MessageCatalog, FailuresLeaveTheCallersText) {
  struct Case {
    const char* name;
    uint32_t id;
    bool removeCatalog;
    uint32_t expectedError;
  };
  const Case kCases[] = {
      {"unknown_id", 4242, false, ENOENT},
      {"empty_text", 7, false, ENOENT},
      {"no_catalog", 3214, true, ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.removeCatalog) std::remove(CatalogPath().c_str());
    char16_t buffer[kServerEventMessageChars] = u"fallback text";
    uint32_t length = kServerEventMessageChars, error = 0;
    EXPECT_FALSE(GetResourceStringByID(c.id, buffer, &length, &error));
    EXPECT_EQ(std::u16string(buffer), u"fallback text");
    EXPECT_EQ(length, kServerEventMessageChars);
    EXPECT_EQ(error, c.expectedError);
    // The error out argument may be absent.
    EXPECT_FALSE(GetResourceStringByID(c.id, buffer, &length, nullptr));
  }
  char16_t buffer[4] = u"abc";
  uint32_t length = 0;
  EXPECT_FALSE(GetResourceStringByID(3214, buffer, &length, nullptr));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_FALSE(GetResourceStringByID(3214, nullptr, &length, nullptr));
  EXPECT_FALSE(GetResourceStringByID(3214, buffer, nullptr, nullptr));
}

TEST(EventMessage, Format) {
  struct Case {
    const char* name;
    std::u16string format;
    std::initializer_list<std::u16string_view> args;
    std::u16string text;
    bool whole;
  };
  const std::u16string long300(300, u'n');
  const Case kCases[] = {
      {"two_in_order",
       u"Policy %s was applied to group %s.",
       {u"P1", u"G\u00e4"},
       u"Policy P1 was applied to group G\u00e4.",
       true},
      {"missing_arguments_empty", u"%s and %s", {u"one"}, u"one and ", true},
      {"percent_escape_and_other_specifiers_kept", u"100%% %d %s%", {u"x"}, u"100% %d x%", true},
      {"arguments_are_not_formats", u"%s", {u"%s%n%d"}, u"%s%n%d", true},
      {"cut_to_259", u"<%s>", {long300}, u"<" + std::u16string(258, u'n'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char16_t out[kServerEventMessageChars];
    EXPECT_EQ(FormatEventMessage(c.format, c.args, out), c.whole);
    EXPECT_EQ(std::u16string(out), c.text);
  }
}

// The writer with the real digest.so copied into the shared console root and
// a console database below it.
class EventWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::SharedConsoleRoot();
    fs::create_directories(root_ + hostpaths::kDataDir);
    std::string error;
    ASSERT_TRUE(store::CreateDatabase(root_ + hostpaths::kDatabaseFile, error)) << error;
    // The module writes through this program's store.
    store::UseDatabase(root_ + hostpaths::kDatabaseFile);
  }
  void TearDown() override {
    for (const char* name :
         {kDigestModuleFile, "data/console.db", "data/console.db-wal", "data/console.db-shm"})
      std::remove((root_ + name).c_str());
    store::UseDatabase(std::string());
    actinguser::SetName(u"");
  }
  void InstallModule(const char* built) {
    fs::copy_file(std::string(CONSOLE_BUILD_DIR) + "/" + built, root_ + kDigestModuleFile,
                  fs::copy_options::overwrite_existing);
  }
  std::string StoredEvents() {
    std::string rows;
    std::string error;
    if (auto db = store::Open(root_ + hostpaths::kDatabaseFile, /*requireCurrent=*/true, &error)) {
      store::Stmt stmt(db.get(),
                       "SELECT event_time, event_kind, COALESCE(acting_user, '<null>'), message "
                       "FROM server_events ORDER BY event_id");
      while (stmt.Step() == store::kRow)
        rows += std::to_string(stmt.Int(0)) + "|" + std::to_string(stmt.Int(1)) + "|" +
                stmt.Text(2) + "|" + stmt.Text(3) + "\n";
    }
    return rows;
  }
  std::string root_;
};

TEST_F(EventWriter, StoresEventsWithTheActingUser) {
  InstallModule(kDigestModuleFile);
  ServerEvent event{};
  event.time = 1700000000;
  event.kind = kServerEventKindConsole;
  FormatEventMessage(u"Policy %s was applied to group %s.", {u"Strict", u"Caf\u00e9 'x'"},
                     event.message);
  EXPECT_TRUE(WriteToServerEventLog(&event));
  actinguser::SetName(u"J\u00fcrgen");
  event.time = 1700000001;
  EXPECT_TRUE(WriteToServerEventLog(&event));
  EXPECT_EQ(StoredEvents(),
            "1700000000|1|<null>|Policy Strict was applied to group Caf\xC3\xA9 'x'.\n"
            "1700000001|1|J\xC3\xBCrgen|Policy Strict was applied to group Caf\xC3\xA9 'x'.\n");
}

TEST_F(EventWriter, FailsCleanly) {
  ServerEvent event{};
  event.kind = kServerEventKindConsole;
  EXPECT_FALSE(WriteToServerEventLog(nullptr));
  EXPECT_FALSE(WriteToServerEventLog(&event));  // no module in the root

  InstallModule("digest_nofree.so");  // lacks FreeReportObject
  EXPECT_FALSE(WriteToServerEventLog(&event));

  InstallModule(kDigestModuleFile);
  std::remove((root_ + hostpaths::kDatabaseFile).c_str());  // the module refuses the event
  store::UseDatabase(root_ + hostpaths::kDatabaseFile);
  EXPECT_FALSE(WriteToServerEventLog(&event));
  EXPECT_FALSE(fs::exists(root_ + hostpaths::kDatabaseFile));  // and makes no new database
}

}  // namespace
