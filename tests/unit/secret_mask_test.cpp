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
      {"element", "<a><Password>s3cret</Password><User>bob</User></a>",
       "<a><Password>***</Password><User>bob</User></a>"},
      {"element_any_case", "<UserPWD>x</UserPWD>", "<UserPWD>***</UserPWD>"},
      {"attribute_double", "<m user=\"bob\" password=\"p&amp;w\"/>",
       "<m user=\"bob\" password=\"***\"/>"},
      {"attribute_single", "<m adminPwd = 'x'>t</m>", "<m adminPwd = '***'>t</m>"},
      {"secret_element_with_attribute", "<pwd enc='1'>abc</pwd>", "<pwd enc='1'>***</pwd>"},
      {"empty_element", "<Password></Password><Password/>", "<Password></Password><Password/>"},
      {"json", "{\"user\":\"bob\",\"password\" : \"a\\\"b\"}",
       "{\"user\":\"bob\",\"password\" : \"***\"}"},
      {"nothing_secret", "<a b='c'>password is a word here</a>",
       "<a b='c'>password is a word here</a>"},
      {"unterminated", "<Password>abc", "<Password>***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecrets(c.in), c.out);
  }
}

}  // namespace
