// xml_reader_test.cpp: request documents: parsing, refusal of DTDs and
// entity expansion, child look-up and the value readers.
#include "common/xml_reader.h"

#include <gtest/gtest.h>

#include "common/text_convert.h"

namespace {

std::string Attributes(int count) {
  std::string text = "<a";
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='1'";
  return text + "/>";
}

TEST(XmlReader, RefusesWhatShouldNotParse) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not_xml", "<"},
      {"unclosed", "<a><b></a>"},
      {"doctype", "<!DOCTYPE a><a/>"},
      {"entity_bomb",
       "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;'>]><l>&c;&c;&c;</l>"},
      {"external_entity",
       "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x>&e;</x>"},
      // Shapes on which the parser's work grows faster than the text.
      {"too_many_attributes", Attributes(257)},
      {"unterminated_comment", "<a><!--" + std::string(1000, '-')},
      {"hyphens_in_comment", "<a><!-- a -- b --></a>"},
      {"unterminated_cdata", "<a><![CDATA[x</a>"},
      {"unterminated_instruction", "<a><?p x</a>"},
      {"unterminated_tag", "<a><b c='>'</a>"},
      {"undefined_entity", "<a>&x;</a>"},
      // Markup must be what it seems: an ASCII-compatible text from '<' on.
      {"nul_byte", std::string("<a>\0</a>", 8)},
      {"utf16", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
      {"text_before_root", "x<a/>"},
      {"above_size_limit", "<a>" + std::string(8 * 1024 * 1024, 'x') + "</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlReader reader;
    EXPECT_FALSE(reader.SetXML(c.text));
    EXPECT_EQ(reader.GetRootElement(), nullptr);
  }
  XmlReader reader;
  EXPECT_FALSE(reader.SetXML(static_cast<const char*>(nullptr)));
}

TEST(XmlReader, AcceptsTheShapesPagesSend) {
  const std::string cases[] = {
      Attributes(256),
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a q='>' r=\"'\"><!-- c - d --></a>",
      "\n <a/>",
      "<a><![CDATA[<b>--]]><?p x?></a>",
      "<a>" + std::string(8 * 1024 * 1024 - 7, 'x') + "</a>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    XmlReader reader;
    EXPECT_TRUE(reader.SetXML(text));
  }
}

TEST(XmlReader, FindsChildrenIgnoringCaseAndReadsValues) {
  XmlReader reader;
  ASSERT_TRUE(reader.SetXML(
      "<Req id='42' b='300' neg='-1' word='x7'><GroupName>Sales &amp; \xC3\xA9</GroupName>"
      "<n> 17 </n><s>70000</s><e></e><w>abc</w></Req>"));
  xmlNodePtr root = reader.GetRootElement();
  xmlNodePtr group = nullptr;
  ASSERT_TRUE(XmlReader::GetXMLChildNode(root, "groupname", &group));
  std::string text;
  EXPECT_TRUE(XmlReader::GetNodeText(group, text));
  EXPECT_EQ(text, "Sales & \xC3\xA9");
  char16_t wide[16];
  EXPECT_TRUE(XmlReader::GetNodeWideText(group, wide, 16));
  EXPECT_EQ(std::u16string(wide), u"Sales & \u00E9");
  EXPECT_FALSE(XmlReader::GetNodeWideText(group, wide, 9));  // 9 characters need 10
  EXPECT_EQ(wide[0], 0);

  xmlNodePtr missing = root;
  EXPECT_FALSE(XmlReader::GetXMLChildNode(root, "nothere", &missing));
  EXPECT_EQ(missing, nullptr);

  uint32_t value = 5;
  EXPECT_TRUE(XmlReader::GetAttributeULong(root, "id", &value));
  EXPECT_EQ(value, 42u);
  value = 5;
  EXPECT_TRUE(XmlReader::GetAttributeULong(root, "word", &value));  // no number: unchanged
  EXPECT_EQ(value, 5u);
  EXPECT_FALSE(XmlReader::GetAttributeULong(root, "absent", &value));
  uint8_t byte = 0;
  EXPECT_TRUE(XmlReader::GetAttributeByte(root, "b", &byte));
  EXPECT_EQ(byte, 300 % 256);
  EXPECT_TRUE(XmlReader::GetAttributeByte(root, "word", &byte));
  EXPECT_EQ(byte, 0);

  xmlNodePtr n, s, e, w;
  ASSERT_TRUE(XmlReader::GetXMLChildNode(root, "n", &n));
  ASSERT_TRUE(XmlReader::GetXMLChildNode(root, "s", &s));
  ASSERT_TRUE(XmlReader::GetXMLChildNode(root, "e", &e));
  ASSERT_TRUE(XmlReader::GetXMLChildNode(root, "w", &w));
  EXPECT_TRUE(XmlReader::GetNodeULong(n, &value));
  EXPECT_EQ(value, 17u);
  uint16_t shortValue = 0;
  EXPECT_TRUE(XmlReader::GetNodeUShort(s, &shortValue));
  EXPECT_EQ(shortValue, static_cast<uint16_t>(70000));
  EXPECT_FALSE(XmlReader::GetNodeText(e, text));  // no text
  EXPECT_TRUE(XmlReader::GetNodeByte(w, &byte));
  EXPECT_EQ(byte, 0);
}

TEST(EscapeXmlText, ReplacesTheSixCharacters) {
  EXPECT_EQ(EscapeXmlText("50% <a&b>"), "50&#37; &lt;a&amp;b&gt;");
  EXPECT_EQ(EscapeXmlText("\"'\xC3\xA9"), "&quot;&apos;\xC3\xA9");
  EXPECT_EQ(EscapeXmlText(u"50% <\u00E9>"), u"50&#37; &lt;\u00E9&gt;");
}

}  // namespace
