// cgi_multipart_test.cpp: splitting multipart bodies into fields and a file.
#include "common/cgi_multipart.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Parsed {
  bool ok;
  Fields fields;
  std::string fileName;
  std::string fileBytes;  // as the parser hands them out (with the trailing CR)
};

// The body as the request object reads it: the last byte is never read.
Parsed ParseBody(std::string body) {
  if (!body.empty()) body.pop_back();
  CCGIMultipart multipart(body);
  Parsed parsed;
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  parsed.ok = multipart.Parse(parsed.fileName, data, size);
  parsed.fields = multipart.Fields();
  if (data) parsed.fileBytes.assign(reinterpret_cast<const char*>(data.get()), size);
  return parsed;
}

std::string Field(const std::string& name, const std::string& value) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::string FilePart(const std::string& name, const std::string& bytes) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
         "\"\r\nContent-Type: text/plain\r\n\r\n" + bytes + "\r\n";
}

const std::string kEnd = "--XyZ--\r\n";

TEST(CCGIMultipart, SplitsFieldsAndFile) {
  struct Case {
    const char* name;
    std::string body;
    Parsed expected;
  };
  const Case cases[] = {
      {"two_fields",
       Field("req", "1") + Field("session", "4%2B2") + kEnd,
       {true, {{"req", "1"}, {"session", "4+2"}}, "", ""}},
      {"file_keeps_cr",
       Field("req", "1") + FilePart("list.txt", "a\r\nb") + kEnd,
       {true, {{"req", "1"}}, "list.txt", "a\r\nb\r"}},
      {"field_after_file_skipped",
       FilePart("list.txt", "x") + Field("type", "install") + Field("req", "1") + kEnd,
       {true, {{"req", "1"}}, "list.txt", "x\r"}},
      {"last_file_counts",
       FilePart("a.txt", "1") + Field("q", "w") + FilePart("b.txt", "2") + kEnd,
       {true, {}, "b.txt", "2\r"}},
      {"value_is_first_line", Field("m", "one\r\ntwo") + kEnd, {true, {{"m", "one"}}, "", ""}},
      {"header_without_name",
       Field("a", "1") + "--XyZ\r\nContent-Disposition: form-data\r\n\r\nv\r\n" + kEnd,
       {false, {{"a", "1"}}, "", ""}},
      {"empty_file_name", FilePart("", "x") + kEnd, {false, {}, "", ""}},
      {"boundary_line_too_long", std::string(64, '-') + "\r\n", {false, {}, "", ""}},
      {"value_line_too_long",
       Field("a", "1") + Field("b", std::string(2048, 'v')) + kEnd,
       {false, {{"a", "1"}}, "", ""}},
      {"value_line_at_limit",
       Field("b", std::string(2047, 'v')) + kEnd,
       {true, {{"b", std::string(2047, 'v')}}, "", ""}},
      {"no_crlf_at_all", "garbage", {false, {}, "", ""}},
      {"no_closing_boundary",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n",
       {false, {}, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = ParseBody(c.body);
    EXPECT_EQ(parsed.ok, c.expected.ok);
    EXPECT_EQ(parsed.fields, c.expected.fields);
    EXPECT_EQ(parsed.fileName, c.expected.fileName);
    EXPECT_EQ(parsed.fileBytes, c.expected.fileBytes);
  }
}

TEST(ContentLength, AcceptsOnlyWholeNumbersWithinTheLimit) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"0", 0},    {"12", 12},  {"100", 100},
                        {"101", -1}, {"-1", -1},  {"12x", -1},
                        {"", -1},    {"abc", -1}, {"99999999999999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseContentLength(c.text, 100), c.value);
  }
  EXPECT_EQ(ParseContentLength(nullptr, 100), -1);
}

}  // namespace
