// time_text.cpp: UTC times for consolectl's listings.
#include "tools/consolectl/time_text.h"

#include <ctime>

namespace consolectl {

// When gmtime_r cannot represent the value or strftime overflows the buffer, the plain number is
// returned instead.
std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char text[32];
  if (!gmtime_r(&t, &parts) || !strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts))
    return std::to_string(seconds);
  return text;
}

std::optional<int64_t> ParseTime(const std::string& text) {
  // Only digits and at most 18 of them, so std::stoll cannot overflow.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() <= 18)
    return std::stoll(text);
  for (const char* format :
       {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d"}) {
    struct tm parts = {};
    const char* end = strptime(text.c_str(), format, &parts);
    // The formats are tried in order, and a match must use up the whole text; timegm reads the
    // fields as UTC. For example, "2024-05-01" fails the first three formats and gives midnight
    // through the last.
    if (end && *end == '\0') return static_cast<int64_t>(timegm(&parts));
  }
  return std::nullopt;
}

}  // namespace consolectl
