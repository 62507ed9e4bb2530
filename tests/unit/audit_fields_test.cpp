// audit_fields_test.cpp: the JSON fields of audit rows: texts escaped and
// made valid UTF-8, secret fields redacted by name whatever their value,
// long lists and texts bounded, and binary records as the ranges that
// differ.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/audit.h"

namespace {

TEST(AuditFields, TextsAreEscapedAndSecretsRedacted) {
  struct Case {
    const char* name;
    std::string field;
    std::string value;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "name", "A", R"({"name":"A"})"},
      {"quote_and_backslash", "name", "a\"b\\c", R"({"name":"a\"b\\c"})"},
      {"control_characters", "name", std::string("a\nb\x01", 4), R"({"name":"a\nb\u0001"})"},
      {"invalid_utf8_replaced", "name", "a\xff", "{\"name\":\"a\xEF\xBF\xBD\"}"},
      {"password", "password", "hunter2", R"j({"password":"(redacted)"})j"},
      {"any_case", "AccountPassword", "hunter2", R"j({"AccountPassword":"(redacted)"})j"},
      {"key", "payload_key", "abc", R"j({"payload_key":"(redacted)"})j"},
      {"secret", "session_secret", "abc", R"j({"session_secret":"(redacted)"})j"},
      {"access_code", "access_code", "1234", R"j({"access_code":"(redacted)"})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audit::Fields fields;
    fields.Add(c.field, c.value);
    EXPECT_EQ(fields.Json(), c.json);
  }
  audit::Fields numbers;
  numbers.Add("group", int64_t{-3}).Add("secret_number", int64_t{42}).AddNull("policy");
  EXPECT_EQ(numbers.Json(), R"j({"group":-3,"secret_number":"(redacted)","policy":null})j");
  EXPECT_EQ(audit::Fields().Json(), "{}");
}

TEST(AuditFields, ListsAndTextsAreBounded) {
  std::vector<std::string> many(audit::Fields::kMaxListItems + 5, "x");
  audit::Fields fields;
  fields.Add("clients", many).Add("name", std::string(5000, 'n'));
  const nlohmann::json json = nlohmann::json::parse(fields.Json());
  EXPECT_EQ(json["clients"].size(), audit::Fields::kMaxListItems);
  EXPECT_EQ(json["clients_count"], many.size());
  EXPECT_EQ(json["name"].get<std::string>().size(), audit::Fields::kMaxTextBytes + 3);
  // A cut never splits a character.
  audit::Fields wide;
  wide.Add("name", std::string(audit::Fields::kMaxTextBytes - 1, 'a') + "\xC3\xA9");
  EXPECT_EQ(nlohmann::json::parse(wide.Json())["name"].get<std::string>(),
            std::string(audit::Fields::kMaxTextBytes - 1, 'a') + "...");
}

TEST(AuditFields, BinaryRecordsAsTheRangesThatDiffer) {
  struct Case {
    const char* name;
    std::string before, after;
    std::string json;
  };
  const Case cases[] = {
      {"same", "abc", "abc", R"({"r":{"size_before":3,"size_after":3,"changes":[]}})"},
      {"one_byte", std::string("\x01\x02\x03", 3), std::string("\x01\x07\x03", 3),
       R"({"r":{"size_before":3,"size_after":3,"changes":[{"at":1,"before":"02","after":"07"}]}})"},
      {"two_ranges", "aXbYc", "aZbWc",
       R"({"r":{"size_before":5,"size_after":5,"changes":[{"at":1,"before":"58","after":"5a"},)"
       R"({"at":3,"before":"59","after":"57"}]}})"},
      {"new_record", "", "ab",
       R"({"r":{"size_before":0,"size_after":2,"changes":[{"at":0,"before":"","after":"6162"}]}})"},
      {"shorter", "abcd", "ab",
       R"({"r":{"size_before":4,"size_after":2,"changes":[{"at":2,"before":"6364","after":""}]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audit::Fields fields;
    fields.AddBytesDiff("r", c.before, c.after);
    EXPECT_EQ(fields.Json(), c.json);
  }
  // Every other byte differs: the ranges stop at the bound and say so.
  std::string before(1000, 'a'), after(1000, 'a');
  for (size_t i = 0; i < after.size(); i += 2) after[i] = 'b';
  audit::Fields bounded;
  bounded.AddBytesDiff("r", before, after);
  const nlohmann::json json = nlohmann::json::parse(bounded.Json());
  EXPECT_EQ(json["r"]["changes"].size(), audit::Fields::kMaxByteRanges);
  EXPECT_EQ(json["r"]["more"], true);
  audit::Fields secret;
  secret.AddBytesDiff("key_record", "a", "b");
  EXPECT_EQ(secret.Json(), R"j({"key_record":"(redacted)"})j");
}

}  // namespace
