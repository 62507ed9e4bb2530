// fuzz_params.cpp: the request's parameters: the query string and the form
// body through CGIParamList (the body appended after the query, as the
// request object does), URL decoding, and the page's encoding undone by it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/cgi_params.h"
#include "common/url_encode.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The first NUL splits the query string from the body; without one the
  // whole input is the query.
  const size_t split = input.find('\0');
  const std::string_view query = input.substr(0, split);
  const std::string_view body =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  CGIParamList params;
  params.AppendUrlEncoded(query);
  params.AppendUrlEncoded(body);
  for (const auto& [name, value] : params.Pairs()) {
    FUZZ_REQUIRE(!name.empty());
    FUZZ_REQUIRE(params.HasParam(name));
  }
  for (const char* name : {"req", "session", "xml", "exml", "ejson"}) {
    const std::string value = params.GetValue(name);
    FUZZ_REQUIRE(value.empty() || params.HasParam(name));
  }
  params.SetValue("req", std::string(query));
  FUZZ_REQUIRE(params.GetValue("req") == query);

  // Decoding never makes text longer, and undoes what a page's encoding did.
  FUZZ_REQUIRE(UrlDecode(input).size() <= input.size());
  FUZZ_REQUIRE(UrlDecode(UrlEncode(input)) == input);
  return 0;
}
