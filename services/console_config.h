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
// The largest body the programs will ever take, whatever the file says: a
// buffer beyond this is a mistake in the file, not a real page.
inline constexpr int64_t kMaxMaxRequestBody = 256 * 1024 * 1024;
// Largest request document (XML or JSON) a program parses, in bytes. The
// largest page, the directory-import listing of a big directory, stays well
// below it.
inline constexpr std::string_view kMaxRequestDocument = "max_request_document";
inline constexpr int64_t kDefaultMaxRequestDocument = 8 * 1024 * 1024;
// Most parameters (query string and body together) a request may carry; a
// body that would add more is ignored whole. The pages send a handful.
inline constexpr std::string_view kMaxRequestParams = "max_request_params";
inline constexpr int64_t kMinMaxRequestParams = 64;
inline constexpr int64_t kMaxMaxRequestParams = 1000000;
// CPU seconds one request may use before the kernel ends it.
inline constexpr std::string_view kCpuLimit = "cpu_limit_seconds";
inline constexpr int64_t kDefaultCpuLimit = 30;
inline constexpr int64_t kMaxCpuLimit = 3600;
inline constexpr std::string_view kTraceMask = "trace_mask";  // 1 error 2 info 4 warn 8 detail
inline constexpr int64_t kDefaultTraceMask = 1 | 2 | 4;
inline constexpr std::string_view kHttps = "https";
inline constexpr std::string_view kSessionTtl = "session_ttl";  // seconds
inline constexpr int64_t kDefaultSessionTtl = 1800;
// Seconds a signed-in session lives at most from its sign-in, however busy
// (a working day); sessions made for scripts have their idle time alone.
inline constexpr std::string_view kSessionMaxLifetime = "session_max_lifetime";
inline constexpr int64_t kDefaultSessionMaxLifetime = 8 * 3600;
// Longer idle times are cut to this (ten years): the expiry must stay a
// sane time, far from overflowing.
inline constexpr int64_t kMaxSessionTtl = int64_t{10} * 366 * 24 * 3600;
// Size at which a trace log is rotated (bytes), and how many old logs are
// kept (name.1 the newest).
inline constexpr std::string_view kLogMaxBytes = "log_max_bytes";
inline constexpr int64_t kDefaultLogMaxBytes = 4 * 1024 * 1024;
inline constexpr int kLogKeep = 3;
// Source addresses or CIDR ranges (IPv4 or IPv6, separated by commas or
// blanks) that may order patch installations, which the pages send without
// a login session; empty (or absent) allows loopback alone, so the command
// is open to other hosts only where an administrator listed them
// (`0.0.0.0/0, ::/0` for every address).
inline constexpr std::string_view kInstallPatchAllow = "installpatch_allow";
inline constexpr std::string_view kDefaultInstallPatchAllow = "127.0.0.0/8, ::1";
// Most clients one patch-installation order may name; a longer order is
// refused whole.
inline constexpr std::string_view kInstallPatchMaxTargets = "installpatch_max_targets";
inline constexpr int64_t kDefaultInstallPatchMaxTargets = 10000;
inline constexpr int64_t kMaxInstallPatchMaxTargets = 1000000;
// The directory server of directory synchronisation (lanwalk_directory.h).
inline constexpr std::string_view kDirectoryUri = "directory_uri";
inline constexpr std::string_view kDirectoryTls = "directory_tls";  // starttls or none
inline constexpr std::string_view kDirectoryCaFile = "directory_ca_file";
inline constexpr std::string_view kDirectoryControllers = "directory_controllers";
inline constexpr std::string_view kDirectoryTimeout = "directory_timeout";  // seconds
inline constexpr int64_t kDefaultDirectoryTimeout = 10;
inline constexpr std::string_view kAvType = "av_type";
// The host name (or address) the install pages put in the links they hand
// out; unset, the name the request came to is used when it is a plain host
// name or address.
inline constexpr std::string_view kPublicHostName = "public_host_name";
inline constexpr std::string_view kDisplaySetting = "display_setting";
// Where the console's data is: `sqlite` (the default, data/console.db) or a
// PostgreSQL connection string (postgresql://user@host:port/database),
// which carries no password. The password, when the server asks for one,
// is the first line of `store_password_file` (below config/ unless
// absolute; readable by its owner alone) or comes from libpq's standard
// password file.
inline constexpr std::string_view kStore = "store";
inline constexpr std::string_view kStorePasswordFile = "store_password_file";

// The value of `key`, or `fallback` when absent or not a whole number.
int64_t Int(std::string_view key, int64_t fallback);
// The same, brought into [low, high].
int64_t ClampedInt(std::string_view key, int64_t fallback, int64_t low, int64_t high);
// The value of `key` as written (trimmed), or `fallback` when absent.
std::string String(std::string_view key, std::string_view fallback);

// The default file that `consolectl init` writes.
std::string DefaultFileText();

}  // namespace consoleconfig
