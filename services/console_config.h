// console_config.h: the console configuration file (config/console.conf in
// the console root): `key = value` lines, '#' starts a comment. Read once per
// process on first use; a missing file means every key takes its default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consoleconfig {

// Keys and defaults the programs read.
inline constexpr std::string_view kMaxRequestBody = "max_request_body";  // bytes
inline constexpr int64_t kDefaultMaxRequestBody = 32 * 1024 * 1024;
inline constexpr std::string_view kTraceMask = "trace_mask";  // 1 error 2 info 4 warn 8 detail
inline constexpr int64_t kDefaultTraceMask = 1 | 2 | 4;
inline constexpr std::string_view kHttps = "https";
inline constexpr std::string_view kSessionTtl = "session_ttl";  // seconds
inline constexpr int64_t kDefaultSessionTtl = 1800;
inline constexpr std::string_view kAvType = "av_type";
inline constexpr std::string_view kDisplaySetting = "display_setting";

// The value of `key`, or `fallback` when absent or not a whole number.
int64_t Int(std::string_view key, int64_t fallback);
// The value of `key` as written (trimmed), or `fallback` when absent.
std::string String(std::string_view key, std::string_view fallback);

// The default file that `consolectl init` writes.
std::string DefaultFileText();

}  // namespace consoleconfig
