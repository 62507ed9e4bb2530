// ini_profile_test.cpp: the profile writer: whole bytes of the file after
// one write, for each shape a file can have; UTF-16LE files kept UTF-16LE;
// what Python's configparser reads back; refused names and values leaving
// the file as it was; and writers racing on one directory losing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_profile.h"
#include "platform/utf16.h"
#include "tests/support/console_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Utf16File(const std::string& utf8) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : platform::Utf8ToUtf16(utf8)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct WriteCase {
  const char* why;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* after;
};

TEST(IniProfileTest, OneWriteForEachShapeOfFile) {
  const WriteCase cases[] = {
      {"file absent", nullptr, "SETTING", "BANDWIDTH", "[SETTING]\r\nBANDWIDTH=7\r\n"},
      {"empty file", "", "SETTING", "BANDWIDTH", "[SETTING]\r\nBANDWIDTH=7\r\n"},
      {"key present, other case, spaces round '='",
       "[setting]\r\nA=1\r\n bandwidth = 64 \r\nB=2\r\n", "SETTING", "BANDWIDTH",
       "[setting]\r\nA=1\r\nbandwidth=7\r\nB=2\r\n"},
      {"key absent: after the section's last entry, before its blank lines",
       "[SETTING]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n", "SETTING", "BANDWIDTH",
       "[SETTING]\r\nA=1\r\nBANDWIDTH=7\r\n\r\n[Next]\r\nB=2\r\n"},
      {"key only in another section", "[Other]\r\nBANDWIDTH=1\r\n[SETTING]\r\n", "SETTING",
       "BANDWIDTH", "[Other]\r\nBANDWIDTH=1\r\n[SETTING]\r\nBANDWIDTH=7\r\n"},
      {"section absent: added at the end", "[Other]\r\nA=1", "SETTING", "BANDWIDTH",
       "[Other]\r\nA=1\r\n[SETTING]\r\nBANDWIDTH=7\r\n"},
      {"comments and odd lines kept; LF lines become CR LF",
       "; top\n[SETTING]\n# note\n;BANDWIDTH=3\nno equals sign\nBANDWIDTH=3\n", "SETTING",
       "BANDWIDTH",
       "; top\r\n[SETTING]\r\n# note\r\n;BANDWIDTH=3\r\nno equals sign\r\nBANDWIDTH=7\r\n"},
      {"only the first of a repeated key", "[S]\r\nk=1\r\nK=2\r\n", "s", "K",
       "[S]\r\nk=7\r\nK=2\r\n"},
      // Compared trimmed, as headers are read: no second section per write.
      {"section named with blanks round it", "[S]\r\nK=1\r\n", " S\t", "K", "[S]\r\nK=7\r\n"},
  };
  testsupport::TempDir dir;
  for (const WriteCase& c : cases) {
    const std::string path = dir.path() + "f.ini";
    std::filesystem::remove(path);
    if (c.before) std::ofstream(path, std::ios::binary) << c.before;
    ASSERT_TRUE(platform::WriteProfileString(path, c.section, c.key, "7")) << c.why;
    EXPECT_EQ(ReadFile(path), c.after) << c.why;

    // A UTF-16LE file takes the same change and stays UTF-16LE.
    if (!c.before) continue;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Utf16File(c.before);
    ASSERT_TRUE(platform::WriteProfileString(path, c.section, c.key, "7")) << c.why;
    EXPECT_EQ(ReadFile(path), Utf16File(c.after)) << "UTF-16: " << c.why;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".profile.lock", "f.ini"}))
      << "no temporary file is left behind";
}

TEST(IniProfileTest, ConfigparserReadsWhatWasWritten) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "agent.ini";
  std::ofstream(path, std::ios::binary) << Utf16File("; c\r\n[SETTING]\r\nNAME=\xC3\x9Cml\r\n");
  ASSERT_TRUE(platform::WriteProfileString(path, "SETTING", "BANDWIDTH", "512"));
  ASSERT_TRUE(platform::WriteProfileString(path, "config", "file", "clagnt.ini"));
  ASSERT_TRUE(platform::WriteProfileString(path, "SETTING", "bandwidth", "1024"));
  const testsupport::RunResult python = testsupport::RunProgram(
      "/usr/bin/env",
      {"python3", "-c",
       "import configparser,sys\nb=open(sys.argv[1],'rb').read()\n"
       "assert b[:2]==b'\\xff\\xfe'\nc=configparser.ConfigParser()\n"
       "c.read_string(b[2:].decode('utf-16-le'))\n"
       "print(c['SETTING']['NAME'],c['SETTING']['BANDWIDTH'],c['config']['file'],end='')",
       path},
      {});
  EXPECT_EQ(python.out, "\xC3\x9Cml 1024 clagnt.ini") << python.err;
}

TEST(IniProfileTest, RefusedWritesLeaveTheFileAsItWas) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "f.ini";
  const std::string before = "[S]\r\nK=1\r\n";
  std::ofstream(path, std::ios::binary) << before;
  const struct {
    const char* why;
    std::string section, key, value;
  } refused[] = {
      {"line break in the value", "S", "K", "1\r\n[X]"},
      {"NUL in the value", "S", "K", std::string("1\0x", 3)},
      {"line break in the key", "S", "K\nJ", "1"},
      {"'=' in the key", "S", "K=J", "1"},
      {"empty key", "S", " ", "1"},
      {"']' in the section", "S]x", "K", "1"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(platform::WriteProfileString(path, r.section, r.key, r.value)) << r.why;
    EXPECT_EQ(ReadFile(path), before) << r.why;
  }
  EXPECT_FALSE(platform::WriteProfileString(dir.path() + "no/such/dir.ini", "S", "K", "1"));

  // A UTF-16 file is rewritten from its decoded text, so what would not
  // come back unchanged is refused: text that is not UTF-8 (such a key
  // would never be found again), an unpaired surrogate, a stray byte.
  const std::string wide = Utf16File(before);
  const struct {
    const char* why;
    std::string file, key, value;
  } lossy[] = {
      {"key not UTF-8", wide, "K\xF2", "1"},
      {"value not UTF-8", wide, "K", "\xC3"},
      {"unpaired surrogate in the file", wide + std::string("\x00\xD8", 2), "K", "2"},
      {"odd byte at the end of the file", wide + "x", "K", "2"},
  };
  for (const auto& r : lossy) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << r.file;
    EXPECT_FALSE(platform::WriteProfileString(path, "S", r.key, r.value)) << r.why;
    EXPECT_EQ(ReadFile(path), r.file) << r.why;
  }
}

TEST(IniProfileTest, RacingWritersLoseNoKey) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "f.ini";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&path, w] {
      for (int k = 0; k < 25; ++k)
        platform::WriteProfileString(path, "S" + std::to_string(w), "K" + std::to_string(k), "v");
    });
  for (std::thread& t : writers) t.join();
  const std::string text = ReadFile(path);
  size_t entries = 0;
  for (size_t at = 0; (at = text.find("=v\r\n", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 100u);
}

}  // namespace
