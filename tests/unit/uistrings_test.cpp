// uistrings_test.cpp: loading the user-interface string module and reading
// its texts.
#include "common/uistrings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/utf16.h"
#include "tests/support/shared_root.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Uistrings, LoadFromRootByFullPath) {
  testsupport::TempDir dir;
  const std::u16string root = platform::Utf8ToUtf16(dir.path());
  std::u16string path;

  errno = 0;
  EXPECT_FALSE(LoadUistringsFromRoot(root.c_str(), &path));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(path, root + u"uistrings.tsv");

  ASSERT_TRUE(testsupport::WriteFile(dir.path() + "uistrings.tsv", "112\tName\n"));
  const UiStrings module = LoadUistringsFromRoot(root.c_str());
  ASSERT_TRUE(module);
  std::string text;
  EXPECT_TRUE(LoadStringFromUistrings(module.get(), 112, text));
  EXPECT_EQ(text, "Name");

  // A path of 260 characters or more would be cut: it is not tried.
  const std::u16string deep = root + std::u16string(250, u'a') + u"/";
  EXPECT_FALSE(LoadUistringsFromRoot(deep.c_str(), &path));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(LoadUistringsFromRoot(nullptr));
}

TEST(Uistrings, LoadStringFromUistrings) {
  const std::string long300(300, 'x');
  ASSERT_TRUE(testsupport::WriteFile(testsupport::SharedConsoleRoot() + platform::kUistringsFile,
                                     "2\tM\xc3\xa4rz\n3\t" + long300 + "\n"));
  const UiStrings module = LoadUistringsDll();
  ASSERT_TRUE(module);
  std::string text = "stale";
  EXPECT_TRUE(LoadStringFromUistrings(module.get(), 2, text));
  EXPECT_EQ(text, "M\xc3\xa4rz");
  EXPECT_TRUE(LoadStringFromUistrings(module.get(), 3, text));
  EXPECT_EQ(text, long300.substr(0, 259));
  EXPECT_FALSE(LoadStringFromUistrings(module.get(), 4, text));
  EXPECT_EQ(text, "");
  // No handle: the call uses the request's module, read once.
  ResetRequestUiStringsForTesting();
  EXPECT_TRUE(LoadStringFromUistrings(nullptr, 2, text));
  EXPECT_EQ(text, "M\xc3\xa4rz");

  std::remove((testsupport::SharedConsoleRoot() + platform::kUistringsFile).c_str());
  ResetRequestUiStringsForTesting();
  EXPECT_FALSE(LoadUistringsDll());
  text = "stale";
  EXPECT_FALSE(LoadStringFromUistrings(nullptr, 2, text));
  EXPECT_EQ(text, "");
  testsupport::RestoreDefaultUistrings();
  ResetRequestUiStringsForTesting();
}

}  // namespace
