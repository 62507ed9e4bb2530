// format_text_test.cpp: size and version texts.
#include "common/format_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "platform/string_table.h"
#include "tests/support/shared_root.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;

// A module with the table `text`, kept in its own scratch directory.
UiStrings Module(const std::string& text) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() + "t.tsv", text);
  return platform::StringTable::Load(dir.path() + "t.tsv");
}

TEST(SizeText, UnitsAndBounds) {
  const UiStrings units = Module("4096\tB\n4097\tKB\n4098\tMB\n4099\tGB\n4100\tTB\n");
  ASSERT_TRUE(units);
  struct Case {
    int64_t size;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B "},
      {-5, "-5 B "},
      {1000, "1000 B "},
      {1023, "1023 B "},
      {kKB, "1.00 KB"},
      {1536, "1.50 KB"},
      {kMB - 1, "1024.00 KB"},  // rounds up but stays in its row
      {kMB, "1.00 MB"},
      {5 * kMB + kMB / 4, "5.25 MB"},
      {kGB, "1.00 GB"},
      {kTB - 1, "1024.00 GB"},
      {kTB, "1.00 TB"},
      {2048 * kTB, "2048.00 TB"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 B "},
      {std::numeric_limits<int64_t>::max(), "8388608.00 TB"},
  };
  const SizeFormatter many(units.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(GetSizeInString(c.size, units.get()), c.text);
    // The formatter that reads the units once gives the same texts.
    EXPECT_EQ(many(c.size), c.text);
  }
}

TEST(SizeText, UnitTextsComeFromTheModuleWithDefaults) {
  // Only some units given: the rest fall back to the English defaults.
  const UiStrings french = Module("4096\to\n4097\tKo\n4099\tGo\n");
  ASSERT_TRUE(french);
  EXPECT_EQ(GetSizeInString(12, french.get()), "12 o ");
  EXPECT_EQ(GetSizeInString(1536, french.get()), "1.50 Ko");
  EXPECT_EQ(GetSizeInString(kMB, french.get()), "1.00 MB");
  EXPECT_EQ(GetSizeInString(3 * kGB, french.get()), "3.00 Go");
  const SizeFormatter many(french.get());
  EXPECT_EQ(many(12), "12 o ");
  EXPECT_EQ(many(kMB), "1.00 MB");
  EXPECT_EQ(SizeFormatter(nullptr)(1536), "1.50 KB");
}

TEST(SizeText, WithoutAModuleTheConsoleRootsIsLoaded) {
  const std::string table = testsupport::SharedConsoleRoot() + platform::kUistringsFile;
  testsupport::WriteFile(table, "4096\tbytes\n4097\tKiB\n");
  // The request's module is read once per process: forget the one read
  // before each change of the file.
  ResetRequestUiStringsForTesting();
  EXPECT_EQ(GetSizeInString(7), "7 bytes ");
  EXPECT_EQ(GetSizeInString(1536), "1.50 KiB");
  // No module at all: the defaults.
  std::remove(table.c_str());
  ResetRequestUiStringsForTesting();
  EXPECT_EQ(GetSizeInString(0), "0 B ");
  EXPECT_EQ(GetSizeInString(kMB), "1.00 MB");
  testsupport::RestoreDefaultUistrings();
  ResetRequestUiStringsForTesting();
}

TEST(VersionText, MissingPartsEndTheText) {
  constexpr uint32_t kNo = kMissingVersionPart;
  struct Case {
    uint32_t a, b, c, d;
    const char* text;
  };
  const Case cases[] = {
      {5, 1, 2, 3, "5.1.2.3"}, {5, 1, 2, kNo, "5.1.2"},
      {5, 1, kNo, 3, "5.1"},   {5, kNo, 2, 3, "5"},
      {kNo, 1, 2, 3, "-"},     {kNo, kNo, kNo, kNo, "-"},
      {0, 0, 0, 0, "0.0.0.0"}, {4294967294u, 10, 0, 19041, "4294967294.10.0.19041"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatVersionString(c.a, c.b, c.c, c.d), c.text);
  }
}

}  // namespace
