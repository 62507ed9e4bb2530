// console_datetime_test.cpp: the console's date/time settings and the
// formatters over them, with the settings written into the test process's
// console root.
#include "common/console_datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/datetime_picture.h"
#include "platform/string_table.h"
#include "platform/utf16.h"
#include "tests/support/shared_root.h"
#include "tests/support/temp_dir.h"

namespace {

// 2024-03-05 14:07:09 UTC, a Tuesday.
constexpr int64_t kTuesday = 1709647629;

struct Settings {
  const char* locale = "1033";
  const char* custom = "1";
  const char* date = "MM/dd/yyyy";
  const char* time = "hh:mm:ss tt";
};

std::string Table(const Settings& s) {
  std::string text = "# test settings\n";
  if (s.locale) text += std::string("3100\t") + s.locale + "\n";
  if (s.custom) text += std::string("3121\t") + s.custom + "\n";
  if (s.date) text += std::string("3098\t") + s.date + "\n";
  if (s.time) text += std::string("3099\t") + s.time + "\n";
  return text;
}

class ConsoleDateTime : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    root_ = testsupport::SharedConsoleRoot();
    ResetConsoleDateTimeSettingsForTesting();
  }
  void TearDown() override {
    testsupport::RestoreDefaultUistrings();
    ResetConsoleDateTimeSettingsForTesting();
  }
  void Write(const Settings& s) {
    ASSERT_TRUE(testsupport::WriteFile(root_ + platform::kUistringsFile, Table(s)));
  }
  void RemoveTable() { std::remove((root_ + platform::kUistringsFile).c_str()); }

  std::string root_;
};

std::string Date(int64_t t, const char16_t* picture = nullptr, uint32_t item = 0) {
  char16_t out[260];
  if (!FormatShortDateByLocaleW(t, out, 260, picture, item)) return "<failed>";
  return platform::Utf16ToUtf8(out);
}

TEST_F(ConsoleDateTime, DefaultTableFormatsWithTheConsolePictures) {
  // The shipped table, as `consolectl init` installs it.
  ASSERT_TRUE(LoadConsoleDateTimeSettings());
  const ConsoleDateTimeSettings& s = GetConsoleDateTimeSettings();
  EXPECT_EQ(s.localeId, 1033u);
  EXPECT_EQ(s.customFormat, 1);
  EXPECT_EQ(platform::U16View(s.datePicture, 260), u"MM/dd/yyyy");
  EXPECT_EQ(platform::U16View(s.timePicture, 260), u"hh:mm:ss tt");

  EXPECT_EQ(GetFormattedDateString(kTuesday), "03/05/2024");
  EXPECT_EQ(GetFormattedTimeString(kTuesday), "02:07:09 PM");
  EXPECT_EQ(GetFormattedDateTimeString(kTuesday), "03/05/2024 (02:07:09 PM)");
  EXPECT_EQ(GetFormattedDateString(SYSTEMTIME{1999, 12, 0, 31, 0, 0, 0, 0}), "12/31/1999");
  for (auto f : {&GetFormattedDateString, &GetFormattedTimeString, &GetFormattedDateTimeString})
    EXPECT_EQ(static_cast<std::string (*)(int64_t)>(f)(-1), "-");
}

TEST_F(ConsoleDateTime, DatePictureChoice) {
  struct Case {
    const char* name;
    Settings settings;
    const char16_t* picture;
    uint32_t item;
    std::string_view date;
  };
  const Case cases[] = {
      {"console picture", {}, nullptr, 0, "03/05/2024"},
      {"given picture", {}, u"yyyy-MM-dd", 0, "2024-03-05"},
      {"locale item wins", {}, u"yyyy-MM-dd", platform::kLocaleLongDate, "Tuesday, March 5, 2024"},
      {"short date item", {}, nullptr, platform::kLocaleShortDate, "3/5/24"},
      {"switch 0: long date", {.custom = "0"}, u"yyyy-MM-dd", 0, "Tuesday, March 5, 2024"},
      {"switch 2: long date", {.custom = "2"}, nullptr, 0, "Tuesday, March 5, 2024"},
      {"switch 257 is 1", {.custom = "257"}, nullptr, 0, "03/05/2024"},
      {"German long date",
       {.locale = "1031", .custom = "0"},
       nullptr,
       0,
       "Dienstag, 5. M\u00e4rz 2024"},
      {"German names", {.locale = "1031", .date = "ddd d. MMMM"}, nullptr, 0, "Di. 5. M\u00e4rz"},
      {"unknown item", {}, nullptr, 0x9999, "<failed>"},
      {"unknown locale", {.locale = "30583"}, nullptr, 0, "<failed>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.settings);
    ResetConsoleDateTimeSettingsForTesting();
    EXPECT_EQ(Date(kTuesday, c.picture, c.item), c.date);
  }
}

TEST_F(ConsoleDateTime, TimeUsesItsPictureWhateverTheSwitch) {
  Write({.custom = "0", .time = "HH:mm"});
  char16_t out[32];
  ASSERT_TRUE(FormatTimeByLocaleW(kTuesday, out, 32));
  EXPECT_EQ(platform::U16View(out, 32), u"14:07");
  ASSERT_TRUE(FormatTimeByLocaleW(kTuesday, out, 32, u"h tt"));
  EXPECT_EQ(platform::U16View(out, 32), u"2 PM");
}

TEST_F(ConsoleDateTime, BrokenDownAndCalendarTimesAgree) {
  struct tm tm = {};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  const SYSTEMTIME st{2024, 3, 2, 5, 14, 7, 9, 0};
  char16_t a[64], b[64], c[64];
  ASSERT_TRUE(FormatShortDateByLocaleW(&tm, a, 64, u"dddd yyyy-MM-dd"));
  ASSERT_TRUE(FormatShortDateByLocaleW(&st, b, 64, u"dddd yyyy-MM-dd"));
  ASSERT_TRUE(FormatShortDateByLocaleW(kTuesday, c, 64, u"dddd yyyy-MM-dd"));
  EXPECT_EQ(platform::U16View(a, 64), u"Tuesday 2024-03-05");
  EXPECT_EQ(platform::U16View(b, 64), platform::U16View(a, 64));
  EXPECT_EQ(platform::U16View(c, 64), platform::U16View(a, 64));
  ASSERT_TRUE(FormatTimeByLocaleW(&tm, a, 64));
  EXPECT_EQ(platform::U16View(a, 64), u"02:07:09 PM");

  tm.tm_year = -2000;  // before year 0: not a calendar time
  EXPECT_FALSE(FormatShortDateByLocaleW(&tm, a, 64));
}

TEST_F(ConsoleDateTime, BadArgumentsAndSmallBuffersFail) {
  const SYSTEMTIME st{2024, 3, 2, 5, 14, 7, 9, 0};
  char16_t out[16] = u"junk";
  EXPECT_FALSE(FormatShortDateByLocaleW(static_cast<const SYSTEMTIME*>(nullptr), out, 16));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(FormatTimeByLocaleW(static_cast<const struct tm*>(nullptr), out, 16));
  EXPECT_FALSE(FormatShortDateByLocaleW(&st, nullptr, 16));
  EXPECT_FALSE(FormatShortDateByLocaleW(&st, out, 0));
  // "03/05/2024" needs 11 characters with its terminator.
  EXPECT_FALSE(FormatShortDateByLocaleW(&st, out, 10));
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(FormatShortDateByLocaleW(&st, out, 11));
  // A date that does not exist fails; so does a time of day out of range.
  const SYSTEMTIME feb30{2024, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(FormatShortDateByLocaleW(&feb30, out, 16));
  EXPECT_EQ(GetFormattedDateString(feb30), "");
  const SYSTEMTIME hour25{2024, 2, 0, 1, 25, 0, 0, 0};
  EXPECT_FALSE(FormatTimeByLocaleW(&hour25, out, 16));
}

TEST_F(ConsoleDateTime, IncompleteTablesFailTheLoad) {
  struct Case {
    const char* name;
    Settings settings;
  };
  const Case cases[] = {
      {"no locale", {.locale = nullptr}},           {"locale 0", {.locale = "0"}},
      {"locale not a number", {.locale = "en-US"}}, {"no switch", {.custom = nullptr}},
      {"no date picture", {.date = nullptr}},       {"no time picture", {.time = nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.settings);
    ResetConsoleDateTimeSettingsForTesting();
    EXPECT_FALSE(LoadConsoleDateTimeSettings());
    EXPECT_EQ(GetConsoleDateTimeSettings().localeId, 0u);
    EXPECT_EQ(GetFormattedDateString(kTuesday), "");
    EXPECT_EQ(GetFormattedTimeString(kTuesday), "");
    EXPECT_EQ(GetFormattedDateTimeString(kTuesday), " ()");
  }
}

TEST_F(ConsoleDateTime, FailureIsRetriedAndSuccessRemembered) {
  RemoveTable();
  EXPECT_FALSE(LoadConsoleDateTimeSettings());
  EXPECT_EQ(GetFormattedDateString(kTuesday), "");
  EXPECT_EQ(GetFormattedDateTimeString(-1), "-");

  Write({});  // the next call loads again, no reset needed
  EXPECT_EQ(GetFormattedDateString(kTuesday), "03/05/2024");

  RemoveTable();  // loaded once, the settings stay
  EXPECT_EQ(GetFormattedDateString(kTuesday), "03/05/2024");
  EXPECT_TRUE(LoadConsoleDateTimeSettings());
}

TEST(ConsoleDateTimeValidity, IsValidSystemTime) {
  struct Case {
    SYSTEMTIME time;
    bool valid;
  };
  const Case cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, true},
      {{30827, 12, 0, 31, 0, 0, 0, 0}, true},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, false},
      {{30828, 1, 0, 1, 0, 0, 0, 0}, false},
      {{2024, 13, 0, 1, 0, 0, 0, 0}, false},
      {{2024, 1, 0, 32, 0, 0, 0, 0}, false},
      // Only the bounds are checked: February 31st passes.
      {{2024, 2, 0, 31, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // The fields by value: SYSTEMTIME is packed, its members may be misaligned.
    SCOPED_TRACE(testing::Message() << unsigned{c.time.wYear} << "-" << unsigned{c.time.wMonth}
                                    << "-" << unsigned{c.time.wDay});
    EXPECT_EQ(IsValidSystemTime(c.time), c.valid);
  }
}

}  // namespace
