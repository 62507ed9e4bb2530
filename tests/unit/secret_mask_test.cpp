// secret_mask_test.cpp: credentials never reach a trace line in clear.
#include "common/secret_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskSecrets, MasksElementsAttributesAndJsonMembers) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // A well-formed document is masked as parsed and written back.
      {"element", "<a><Password>s3cret</Password><User>bob</User></a>",
       "<a><Password>***</Password><User>bob</User></a>"},
      {"element_any_case", "<UserPWD>x</UserPWD>", "<UserPWD>***</UserPWD>"},
      {"attribute_double", "<m user=\"bob\" password=\"p&amp;w\"/>",
       "<m user=\"bob\" password=\"***\"/>"},
      {"attribute_single", "<m adminPwd = 'x'>t</m>", "<m adminPwd=\"***\">t</m>"},
      {"secret_element_with_attribute", "<pwd enc='1'>abc</pwd>", "<pwd enc=\"1\">***</pwd>"},
      {"empty_elements", "<a><Password></Password><Password/></a>",
       "<a><Password/><Password/></a>"},
      {"nothing_secret", "<a b='c'>password is a word here</a>",
       "<a b=\"c\">password is a word here</a>"},
      // Forms the readers take as the same password: the whole content goes.
      {"cdata", "<a><Password><![CDATA[s3cret]]></Password></a>",
       "<a><Password>***</Password></a>"},
      {"comment_before_text", "<a><Password><!--c-->s3cret</Password></a>",
       "<a><Password>***</Password></a>"},
      {"instruction_before_text", "<a><Password><?p x?>s3cret</Password></a>",
       "<a><Password>***</Password></a>"},
      {"text_around_a_child", "<a><Password>s3<b/>cret</Password></a>",
       "<a><Password>***</Password></a>"},
      {"character_reference", "<a><Password>&#115;3cret</Password></a>",
       "<a><Password>***</Password></a>"},
      {"namespaced_attribute", "<a xmlns:x='u' x:pwd='s3cret'/>",
       "<a xmlns:x=\"u\" x:pwd=\"***\"/>"},
      // JSON is masked as parsed and written back compactly.
      {"json", "{\"user\":\"bob\",\"password\" : \"a\\\"b\"}",
       "{\"user\":\"bob\",\"password\":\"***\"}"},
      {"json_escaped_key", "{\"pass\\u0077ord\":\"s3cret\"}", "{\"password\":\"***\"}"},
      {"json_number", "{\"pwd\":1234}", "{\"pwd\":\"***\"}"},
      {"json_array", "{\"Password\":[\"s3\",\"cret\"]}", "{\"Password\":\"***\"}"},
      {"json_nested", "[{\"a\":{\"adminPwd\":{\"x\":1}},\"b\":2}]",
       "[{\"a\":{\"adminPwd\":\"***\"},\"b\":2}]"},
      // Neither XML nor JSON: masked by spelling.
      {"unterminated", "<Password>abc", "<Password>***"},
      {"two_roots", "<Password>a</Password><Password/>", "<Password>***</Password><Password/>"},
      {"ill_formed_with_cdata", "<a><Password><![CDATA[s3]]><b/>cret</Password><c>",
       "<a><Password>***</Password><c>"},
      {"broken_json", "{\"pwd\":\"s3cret\",", "{\"pwd\":\"***\","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecrets(c.in), c.out);
  }
}

}  // namespace
