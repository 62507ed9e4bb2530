// request_document_test.cpp: what the page kit's reader hands to handlers
// that walk every child node of a request document.
#include "common/request_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each kind of child node reaches the reader with a name it can compare,
// never a null one (a CDATA section has none in the parser's tree).
TEST(RequestDocument, EveryChildNodeHasAName) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"<r><a>1</a></r>", {"a"}},
      {"<r> <a/></r>", {"text", "a"}},
      {"<r><!--c--><a/></r>", {"comment", "a"}},
      {"<r><![CDATA[<b>--]]><?p x?></r>", {"", "p"}},
      {"<a><![CDATA[<b>--]]><GroupID>7</GroupID></a>", {"", "GroupID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pagekit::RequestDocument document;
    ASSERT_TRUE(document.Open(c.text, pagekit::ChildNodes::kAny));
    std::vector<std::string> names;
    document.ForEachChild(pagekit::ChildNodes::kAny, [&](const char* name, xmlNodePtr) {
      ASSERT_NE(name, nullptr);
      names.push_back(name);
    });
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
