// cgi_params.h: the request's parameters, decoded from URL-encoded text
// (query string, form body) into an ordered list of byte-string pairs.
//
// Parsing is incremental: text that does not yet hold a complete "name=" is
// kept pending and prefixed to whatever text is appended next, so
// "a=1&b" followed by a body "c=2" yields (a,1) and (bc,2). A pair whose
// decoded name is empty ends the parse, leaving the rest pending.
//
// The number of pairs is bounded (SetMaxPairs): a text that would add more
// ends the parse there, drops what is left (nothing stays pending) and
// marks the list Overflowed(), so a body of millions of empty pairs costs
// a bounded list rather than tens of bytes of bookkeeping per body byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// URL decoding: '+' is a blank; '%' and two more bytes become one byte by the
// h() rule below, never rejected (so "%4a" is 'J' and "%zz" is some byte);
// a '%' with fewer than two bytes after it is copied unchanged.
std::string UrlDecode(std::string_view raw);

class CGIParamList {
 public:
  using Pair = std::pair<std::string, std::string>;
  // Far above what any page sends (a handful); consoleconfig's
  // max_request_params sets it for the programs.
  static constexpr size_t kDefaultMaxPairs = 4096;

  // The value of the first pair named exactly `name`; empty when none.
  std::string GetValue(std::string_view name) const;
  bool HasParam(std::string_view name) const;
  void AppendUrlEncoded(std::string_view text);
  // Appends an already decoded pair (multipart form fields); false, and
  // Overflowed(), when the list is full.
  bool Append(std::string name, std::string value);
  // Sets the value of the first pair named `name`, or appends the pair
  // (even to a full list: the programs' own values, not the request's).
  void SetValue(std::string_view name, std::string value);

  void SetMaxPairs(size_t maxPairs) { maxPairs_ = maxPairs; }
  // Whether some text or field was dropped because the list was full.
  bool Overflowed() const { return overflowed_; }

  const std::vector<Pair>& Pairs() const { return pairs_; }
  const std::string& Pending() const { return pending_; }

 private:
  std::vector<Pair> pairs_;
  std::string pending_;
  size_t maxPairs_ = kDefaultMaxPairs;
  bool overflowed_ = false;
};
