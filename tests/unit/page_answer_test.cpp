// page_answer_test.cpp: the page kit's writers escape every text for the
// place it goes, and their failure replies.
#include "common/page_answer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/download_answer.h"

namespace {

// What a writer made of `write`, read back from a temporary file.
template <typename Answer, typename Write>
std::string Written(Write write, pagekit::Delivery delivery = pagekit::Delivery::kStream) {
  FILE* file = tmpfile();
  {
    Answer answer = [&] {
      if constexpr (std::is_same_v<Answer, pagekit::ListAnswer>)
        return pagekit::ListAnswer(delivery, pagekit::ListAnswer::kItemBytes, file);
      else
        return pagekit::XmlAnswer(delivery, file);
    }();
    write(answer);
  }
  fflush(file);
  rewind(file);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
  fclose(file);
  return out;
}

TEST(XmlAnswer, TextsAreEscapedForElementsAndAttributes) {
  const char16_t field[6] = {u'a', u'<', u'\'', u'"', u'&', u'b'};  // no terminator
  const std::string out = Written<pagekit::XmlAnswer>([&](pagekit::XmlAnswer& a) {
    a.Declaration() << "<g name='" << field << "' id=\"" << uint16_t{65535} << "\">"
                    << pagekit::Utf8("x</g><evil/>\xEF\xBF\xBE") << "</g>";
    a.Element("n", int32_t{-7});
  });
  EXPECT_EQ(out,
            "<?xml version='1.0' encoding='utf-8'?><g name='a&lt;&apos;&quot;&amp;b' "
            "id=\"65535\">x&lt;/g&gt;&lt;evil/&gt;\xEF\xBF\xBD</g><n>-7</n>");
}

TEST(XmlAnswer, FailureReplies) {
  EXPECT_EQ(Written<pagekit::XmlAnswer>([](pagekit::XmlAnswer& a) { a.False("why"); }),
            "<Response>FALSE</Response>");
  EXPECT_EQ(Written<pagekit::XmlAnswer>(
                [](pagekit::XmlAnswer& a) { a.FalseOrUnreachable(3, "database"); }),
            "<Response>RPT_ERROR_COULD_NOT_CONNECT_TO_DB</Response>");
  EXPECT_EQ(
      Written<pagekit::XmlAnswer>([](pagekit::XmlAnswer& a) { a.FalseOrUnreachable(2, "other"); }),
      "<Response>FALSE</Response>");
  // A whole answer reaches the output only when flushed.
  EXPECT_EQ(Written<pagekit::XmlAnswer>([](pagekit::XmlAnswer& a) { a << "<x/>"; },
                                        pagekit::Delivery::kWhole),
            "");
}

TEST(ListAnswer, ItemsCannotLeaveTheirQuotesOrTheScript) {
  struct Row {
    const char* name;
    std::string text;
    std::string item;
  } rows[] = {
      {"plain", "PC-1 [x]", "'PC-1 [x]'"},
      {"quote_backslash", "a'b\\c\"", "'a\\'b\\\\c\\\"'"},
      {"script_end", "</script><img src=x>", "'\\x3C/script>\\x3Cimg src=x>'"},
      {"line_breaks", "a\nb\r", "'a\\nb\\r'"},
      // Cut to the pages' 259-byte item, never inside an escape.
      {"long", std::string(300, 'n'), "'" + std::string(259, 'n') + "'"},
      {"long_escaped", std::string(258, 'n') + "'x", "'" + std::string(258, 'n') + "'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Written<pagekit::ListAnswer>(
                  [&](pagekit::ListAnswer& a) { a.Item(pagekit::Utf8(row.text)); }),
              row.item);
  }
  EXPECT_EQ(Written<pagekit::ListAnswer>([](pagekit::ListAnswer& a) {
              a << "[";
              a.Item(int32_t{-1}) << ",";
              a.Item(u"\u00e9");
              a << "]";
            }),
            "['-1','\xC3\xA9']");
  EXPECT_EQ(Written<pagekit::ListAnswer>([](pagekit::ListAnswer& a) {
              a << "[[";
              a.EmptyOrUnreachable(2, "late failure");
            }),
            "[[],[],[],[]]");
}

}  // namespace
