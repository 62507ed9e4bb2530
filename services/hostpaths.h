// hostpaths.h: the console's directories and host facts. Every directory lies
// below the console root (platform/console_root.h) and ends with "/".
//
// The wide-buffer calls fill a caller's buffer of 260 characters; their size
// argument is the caller's (bytes or characters), and at most 260 characters,
// terminator included, are written whatever it says. A path that does not fit
// is a failure, never a cut path.
#pragma once

#include <cstdint>
#include <string>

// Subdirectories of the console root, as created by `consolectl init`.
namespace hostpaths {
inline constexpr const char* kConfigDir = "config/";
inline constexpr const char* kDataDir = "data/";
inline constexpr const char* kLogDir = "logs/";
inline constexpr const char* kInstallerLogDir = "installerlogs/";
inline constexpr const char* kReportDir = "reports/";
inline constexpr const char* kClientBuildDir = "clientbuild/";
inline constexpr const char* kRunDir = "run/";
inline constexpr const char* kDatabaseFile = "data/console.db";

inline constexpr const char* kAllDirs[] = {kConfigDir, kDataDir,        kLogDir, kInstallerLogDir,
                                           kReportDir, kClientBuildDir, kRunDir};

// UTF-8 paths for the system's own code.
std::string RootDir();
std::string Dir(const char* subdir);  // RootDir() + subdir
// The console's database: data/console.db, or the PostgreSQL connection
// string of the configuration's `store` key (empty for a `store` value
// that is neither). StorePasswordFile: the PostgreSQL password's file, or
// empty.
std::string DatabaseLocator();
std::string StorePasswordFile();
std::string DatabasePath();
}  // namespace hostpaths

// Gives the store the console root's database (unless a process chose
// another); always succeeds. The programs call it first thing, the request
// object before `main` runs; the look-ups below initialise lazily.
bool InitHostPaths();

bool GetAdmnConRootDir(char16_t* buffer, uint32_t size);
// The console directory: the console root, which must exist.
bool LookUpConsoleDir(char16_t* buffer, uint32_t size);
// config/ below the root; false when it does not exist.
bool GetAdmnConConfigDir(char16_t* buffer, uint32_t size);
bool GetAdmnConInstallerLogDir(char16_t* buffer, uint32_t size);
bool GetReportFileDir(char16_t* buffer, uint32_t size = 260);
bool GetAdmnConClientBuildDir(char16_t* buffer, uint32_t size);
// From the configuration keys av_type and display_setting.
bool GetAVTypeAndDisplaySettings(uint8_t* avType, uint8_t* displaySetting);
// 1 when the configuration says the console is served over HTTPS.
int IsConsoleHttps();
