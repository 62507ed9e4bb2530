// datetime_picture_test.cpp: the Windows-style picture interpreter and the
// locale pictures derived from ICU. Names and patterns below are ICU's data
// for the locales named (checked against ICU 72).
#include "platform/datetime_picture.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

constexpr uint32_t kEnUs = 1033;
constexpr uint32_t kDeDe = 1031;
constexpr uint32_t kRuRu = 1049;
constexpr uint32_t kUnknownLcid = 0x7777;

// Tuesday 5 March 2024, 14:07:09.250; the day of week is deliberately wrong.
constexpr SYSTEMTIME kTuesday{2024, 3, /*wDayOfWeek=*/6, 5, 14, 7, 9, 250};

SYSTEMTIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
              uint16_t second = 0) {
  return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

TEST(DateTimePicture, IcuPatternsBecomePictures) {
  struct Case {
    std::u16string_view icu, picture;
  };
  const Case cases[] = {
      {u"EEEE, MMMM d, y", u"dddd, MMMM d, yyyy"},
      {u"M/d/yy", u"M/d/yy"},
      {u"EEEE, d. MMMM y", u"dddd, d. MMMM yyyy"},
      {u"EEE, MMM d", u"ddd, MMM d"},
      // Dropped fields take the separator only they used with them.
      {u"h:mm:ss\u202Fa zzzz", u"h:mm:ss tt"},
      {u"H:mm:ss (zzzz)", u"H:mm:ss"},
      {u"zzzz HH:mm:ss", u"HH:mm:ss"},
      {u"d MMMM G y", u"d MMMM yyyy"},
      {u"HH:mm:ss.SSS", u"HH:mm:ss"},
      {u"Gy\u5e74M\u6708d\u65e5", u"yyyy\u5e74M\u6708d\u65e5"},
      // Literal text with letters stays quoted; quotes are doubled.
      {u"EEEE, d 'de' MMMM 'de' y", u"dddd, d' de 'MMMM' de 'yyyy"},
      {u"h 'o''clock' a", u"h' o''clock 'tt"},
      {u"d MMMM y '\u0433'.", u"d MMMM yyyy \u0433."},
      {u"K:mm a, k:mm", u"h:mm tt, H:mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.icu.begin(), c.icu.end()));
    EXPECT_EQ(platform::IcuPatternToPicture(c.icu), c.picture);
  }
}

TEST(DateTimePicture, LocalePictures) {
  struct Case {
    uint32_t lcid, item;
    std::u16string_view picture;
  };
  const Case cases[] = {
      {kEnUs, platform::kLocaleLongDate, u"dddd, MMMM d, yyyy"},
      {kEnUs, platform::kLocaleShortDate, u"M/d/yy"},
      {kEnUs, platform::kLocaleTimeFormat, u"h:mm:ss tt"},
      {kDeDe, platform::kLocaleLongDate, u"dddd, d. MMMM yyyy"},
      {kDeDe, platform::kLocaleTimeFormat, u"HH:mm:ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lcid << " item " << c.item);
    std::u16string picture;
    ASSERT_TRUE(platform::GetLocalePicture(c.lcid, c.item, picture));
    EXPECT_EQ(picture, c.picture);
  }
  std::u16string picture = u"x";
  EXPECT_FALSE(platform::GetLocalePicture(kUnknownLcid, platform::kLocaleLongDate, picture));
  EXPECT_TRUE(picture.empty());
  EXPECT_FALSE(platform::GetLocalePicture(0, platform::kLocaleLongDate, picture));
  EXPECT_FALSE(platform::GetLocalePicture(kEnUs, /*item=*/0x1009, picture));
}

TEST(DateTimePicture, DateTokens) {
  struct Case {
    uint32_t lcid;
    SYSTEMTIME time;
    std::u16string_view picture, text;
  };
  const Case cases[] = {
      {kEnUs, kTuesday, u"d dd ddd dddd", u"5 05 Tue Tuesday"},
      {kEnUs, kTuesday, u"M MM MMM MMMM MMMMM", u"3 03 Mar March March"},
      {kEnUs, kTuesday, u"y yy yyy yyyy yyyyy", u"24 24 2024 2024 2024"},
      {kEnUs, At(2009, 11, 30), u"y/yy/yyyy", u"9/09/2009"},
      {kEnUs, At(30827, 12, 31), u"yyyy dddd", u"30827 Friday"},
      {kEnUs, kTuesday, u"MM/dd/yyyy", u"03/05/2024"},
      {kEnUs, kTuesday, u"dddd, MMMM d, yyyy", u"Tuesday, March 5, 2024"},
      // Time letters are text in a date picture; quotes make text of any.
      {kEnUs, kTuesday, u"dd hh:mm tt", u"05 hh:mm tt"},
      {kEnUs, kTuesday, u"'day' d, 'it''s' MMM''yy", u"day 5, it's Mar'24"},
      {kEnUs, kTuesday, u"'unclosed d", u"unclosed d"},
      {kEnUs, kTuesday, u"", u""},
      {kDeDe, kTuesday, u"dddd, d. MMMM yyyy", u"Dienstag, 5. M\u00e4rz 2024"},
      {kDeDe, kTuesday, u"ddd dd.MM.yyyy", u"Di. 05.03.2024"},
      // Month names beside a day number take the format (genitive) form.
      {kDeDe, kTuesday, u"MMM yyyy", u"M\u00e4r 2024"},
      {kDeDe, kTuesday, u"d. MMM yyyy", u"5. M\u00e4rz 2024"},
      {kRuRu, kTuesday, u"MMMM", u"\u043c\u0430\u0440\u0442"},
      {kRuRu, kTuesday, u"d MMMM", u"5 \u043c\u0430\u0440\u0442\u0430"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.lcid << " " << std::string(c.picture.begin(), c.picture.end()));
    std::u16string text;
    ASSERT_TRUE(platform::FormatDatePicture(c.lcid, c.time, c.picture, text));
    EXPECT_EQ(text, c.text);
  }
}

TEST(DateTimePicture, DatesThatDoNotExistFail) {
  const SYSTEMTIME bad[] = {At(2023, 2, 29), At(2024, 2, 30), At(2024, 4, 31),  At(2024, 13, 1),
                            At(2024, 0, 1),  At(2024, 1, 0),  At(1600, 12, 31), At(30828, 1, 1)};
  for (const SYSTEMTIME& t : bad) {
    SCOPED_TRACE(testing::Message() << t.wYear << "-" << t.wMonth << "-" << t.wDay);
    std::u16string text = u"x";
    EXPECT_FALSE(platform::FormatDatePicture(kEnUs, t, u"d", text));
    EXPECT_TRUE(text.empty());
  }
  std::u16string text;
  EXPECT_TRUE(platform::FormatDatePicture(kEnUs, At(2024, 2, 29), u"d", text));
  EXPECT_TRUE(platform::FormatDatePicture(kEnUs, At(1601, 1, 1), u"d", text));
  EXPECT_FALSE(platform::FormatDatePicture(kUnknownLcid, kTuesday, u"d", text));
}

TEST(DateTimePicture, TimeTokens) {
  struct Case {
    uint32_t lcid;
    SYSTEMTIME time;
    std::u16string_view picture, text;
  };
  const Case cases[] = {
      {kEnUs, kTuesday, u"h hh hhh H HH m mm s ss t tt", u"2 02 02 14 14 7 07 9 09 P PM"},
      {kEnUs, At(2024, 1, 1, 0, 5, 0), u"h:mm tt", u"12:05 AM"},
      {kEnUs, At(2024, 1, 1, 12, 0, 0), u"hh:mm:ss tt", u"12:00:00 PM"},
      {kEnUs, At(2024, 1, 1, 23, 59, 59), u"HH:mm:ss", u"23:59:59"},
      // Date letters are text in a time picture.
      {kEnUs, kTuesday, u"HH 'h' dd", u"14 h dd"},
      {kDeDe, kTuesday, u"HH:mm:ss", u"14:07:09"},
      // The date is not looked at.
      {kEnUs, At(0, 0, 0, 9, 5, 0), u"H:mm", u"9:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture.begin(), c.picture.end()));
    std::u16string text;
    ASSERT_TRUE(platform::FormatTimePicture(c.lcid, c.time, c.picture, text));
    EXPECT_EQ(text, c.text);
  }
  const SYSTEMTIME bad[] = {At(2024, 1, 1, 24, 0, 0),
                            At(2024, 1, 1, 0, 60, 0),
                            At(2024, 1, 1, 0, 0, 60),
                            {2024, 1, 0, 1, 0, 0, 0, 1000}};
  for (const SYSTEMTIME& t : bad) {
    std::u16string text;
    EXPECT_FALSE(platform::FormatTimePicture(kEnUs, t, u"HH", text));
  }
}

}  // namespace
