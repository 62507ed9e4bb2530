// time_text.h: how consolectl's listings write times and read --since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace consolectl {

// "2024-05-01T10:00:00Z" (UTC); the number itself when it cannot be shown.
std::string UtcText(int64_t seconds);

// Seconds since 1970, or a UTC date ("2024-05-01") or date and time
// ("2024-05-01T10:00:00Z", "2024-05-01 10:00:00"); nothing for other text.
std::optional<int64_t> ParseTime(const std::string& text);

}  // namespace consolectl
