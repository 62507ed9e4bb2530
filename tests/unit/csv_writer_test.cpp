// csv_writer_test.cpp: the report file writer: exact bytes of records, the
// file as an independent UTF-16 decoder reads it, and replacement of an
// existing file only when the new one is complete.
#include "common/csv_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;

// UTF-16LE bytes of `text`, as the file must hold them.
std::string Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

const std::string kBom("\xFF\xFE", 2);

// Writes one record per row of `records` into a new file; the file's bytes.
std::string WriteRecords(const std::string& path,
                         const std::vector<std::vector<const char16_t*>>& records) {
  int fd = -1;
  EXPECT_TRUE(CreateCSVFile(platform::Utf8ToUtf16(path).c_str(), &fd));
  const char16_t* none[1] = {};  // an array is required even for no values
  for (const auto& values : records)
    EXPECT_TRUE(AddCSVRecord(fd, static_cast<uint32_t>(values.size()),
                             values.empty() ? none : values.data()));
  EXPECT_TRUE(CloseCSVFile(fd));
  return ReadFile(path);
}

TEST(CsvWriter, RecordBytes) {
  const std::u16string long2000(2000, u'x');
  const std::u16string commaLong = u"," + long2000;
  const std::u16string quotes1000(1000, u'"');
  // 1020 characters, then a surrogate pair that would end at 1022: cut
  // before it, never between its halves.
  const std::u16string pairAtEdge = std::u16string(1022, u'y') + u"\U0001F600";
  struct Case {
    const char* name;
    std::vector<const char16_t*> values;
    std::u16string record;  // without the byte-order mark
  };
  const Case kCases[] = {
      {"comma_quoted_quotes_doubled", {u"a", u"b,c", u"d\"e"}, u"a\t\"b,c\"\td\"\"e\r\n"},
      // A value never splits a record or a column.
      {"line_breaks_and_tabs_become_blanks",
       {u"x\ny", u"a\rb", u"c\td\r\n"},
       u"x y\ta b\tc d  \r\n"},
      // A cell a spreadsheet would run as a formula is text.
      {"formula_starts_get_an_apostrophe",
       {u"=1+2", u"+A1", u"-A2", u"@SUM(A1)", u"a=b", u"'x"},
       u"'=1+2\t'+A1\t'-A2\t'@SUM(A1)\ta=b\t'x\r\n"},
      // Numbers and the lone "-" of a missing value are no formulas.
      {"numbers_stay", {u"-2", u"+1.5", u"-", u"-.5x"}, u"-2\t+1.5\t-\t'-.5x\r\n"},
      {"formula_with_comma_quoted_after_the_apostrophe",
       {u"=HYPERLINK(\"u\",\"t\")"},
       u"\"'=HYPERLINK(\"\"u\"\",\"\"t\"\")\"\r\n"},
      {"tab_before_formula_is_a_blank", {u"\t=1"}, u" =1\r\n"},
      {"quote_and_comma", {u"say \"hi\", bye"}, u"\"say \"\"hi\"\", bye\"\r\n"},
      {"no_values", {}, u"\r\n"},
      {"empty_values_keep_columns", {u"", u"", u"v"}, u"\t\tv\r\n"},
      {"null_value_skipped_with_separator", {u"a", nullptr, u"c"}, u"a\tc\r\n"},
      {"non_ascii", {u"M\u00e4rz", u"\U0001F600"}, u"M\u00e4rz\t\U0001F600\r\n"},
      {"long_value_cut_to_1023", {long2000.c_str()}, std::u16string(1023, u'x') + u"\r\n"},
      {"long_quoted_value_cut_with_its_quotes",
       {commaLong.c_str()},
       u"\"," + std::u16string(1020, u'x') + u"\"\r\n"},
      // 511 doubled quotes fill 1022 units; half of the next pair would
      // leave an odd quote.
      {"doubled_quotes_never_split", {quotes1000.c_str()}, std::u16string(1022, u'"') + u"\r\n"},
      {"surrogate_pair_never_split", {pairAtEdge.c_str()}, std::u16string(1022, u'y') + u"\r\n"},
  };
  testsupport::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteRecords(dir.path() + "r.csv", {c.values}), kBom + Le(c.record));
  }
}

TEST(CsvWriter, IndependentDecoderReadsTheFile) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "status report.csv";
  WriteRecords(path, {{u"Computer", u"Gr\u00fcne Gruppe"}, {u"a,b", u"\U0001F600 \"q\""}});
  // Python's decoder, told nothing but "UTF-16": it must find the byte-order
  // mark itself and see two rows of two tab-separated fields.
  const std::string command =
      "python3 -c 'import sys; t = open(sys.argv[1], \"rb\").read().decode(\"utf-16\"); "
      "sys.stdout.buffer.write(repr(t.split(\"\\r\\n\")).encode())' '" +
      path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "['Computer\\tGrüne Gruppe', '\"a,b\"\\t😀 \"\"q\"\"', '']");
}

TEST(CsvWriter, ReplacesAnExistingFileWhenComplete) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "old.csv";
  ASSERT_TRUE(testsupport::WriteFile(path, "old report"));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);  // read-only

  int fd = -1;
  ASSERT_TRUE(CreateCSVFile(platform::Utf8ToUtf16(path).c_str(), &fd));
  const char16_t* values[] = {u"new"};
  ASSERT_TRUE(AddCSVRecord(fd, 1, values));
  // Until the file is complete, a reader still sees the old report.
  EXPECT_EQ(ReadFile(path), "old report");
  ASSERT_TRUE(CloseCSVFile(fd));
  EXPECT_EQ(ReadFile(path), kBom + Le(u"new\r\n"));

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A link planted at the report's path must not hand the writer another
// file: neither that file's mode nor its bytes change, and the link itself
// is replaced by the report.
TEST(CsvWriter, DoesNotFollowALinkAtThePath) {
  testsupport::TempDir dir;
  const std::string victim = dir.path() + "victim";
  ASSERT_TRUE(testsupport::WriteFile(victim, "secret"));
  ASSERT_EQ(chmod(victim.c_str(), 0400), 0);
  const std::string path = dir.path() + "r.csv";
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);

  EXPECT_EQ(WriteRecords(path, {{u"new"}}), kBom + Le(u"new\r\n"));
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
  EXPECT_EQ(ReadFile(victim), "secret");
}

TEST(CsvWriter, RefusesBadArguments) {
  testsupport::TempDir dir;
  int fd = 7;
  EXPECT_FALSE(CreateCSVFile(nullptr, &fd));
  EXPECT_EQ(fd, -1);
  fd = 7;
  EXPECT_FALSE(CreateCSVFile(platform::Utf8ToUtf16(dir.path() + "missing/r.csv").c_str(), &fd));
  EXPECT_EQ(fd, -1);
  const char16_t* values[] = {u"a"};
  EXPECT_FALSE(AddCSVRecord(-1, 1, values));
  EXPECT_TRUE(CloseCSVFile(-1));

  ASSERT_TRUE(CreateCSVFile(platform::Utf8ToUtf16(dir.path() + "r.csv").c_str(), &fd));
  EXPECT_FALSE(AddCSVRecord(fd, 1, nullptr));
  EXPECT_TRUE(CloseCSVFile(fd));
  EXPECT_EQ(ReadFile(dir.path() + "r.csv"), kBom);
}

TEST(CsvWriter, FailedPublishLeavesTheOldFile) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "r.csv";
  ASSERT_TRUE(testsupport::WriteFile(path, "old"));
  int fd = -1;
  ASSERT_TRUE(CreateCSVFile(platform::Utf8ToUtf16(path).c_str(), &fd));
  // The path became a directory meanwhile: the rename cannot replace it.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(path));
  ASSERT_TRUE(std::filesystem::create_directory(path + "/x"));
  EXPECT_FALSE(CloseCSVFile(fd));
  EXPECT_TRUE(std::filesystem::is_directory(path + "/x"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
