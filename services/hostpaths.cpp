// hostpaths.cpp: console directories below the console root.
#include "services/hostpaths.h"

#include <sys/stat.h>

#include "platform/console_root.h"
#include "platform/utf16.h"
#include "services/console_config.h"
#include "services/store/store.h"

namespace hostpaths {

std::string RootDir() {
  return platform::ConsoleRoot();
}
std::string Dir(const char* subdir) {
  return platform::ConsoleRoot() + subdir;
}
std::string DatabasePath() {
  return Dir(kDatabaseFile);
}

std::string DatabaseLocator() {
  const std::string store = consoleconfig::String(consoleconfig::kStore, "sqlite");
  if (store == "sqlite") return DatabasePath();
  // Anything but a PostgreSQL connection string names no database: the
  // console stays unreachable rather than open a stray file.
  return store::IsPostgresLocator(store) ? store : std::string();
}

std::string StorePasswordFile() {
  const std::string file = consoleconfig::String(consoleconfig::kStorePasswordFile, "");
  if (file.empty() || file[0] == '/') return file;
  return Dir(kConfigDir) + file;
}

}  // namespace hostpaths

namespace {

constexpr uint32_t kMaxPath = 260;

bool FillPath(char16_t* buffer, uint32_t size, const std::string& path, bool mustExist) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (mustExist) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  const uint32_t capacity = size < kMaxPath ? size : kMaxPath;
  const std::u16string wide = platform::Utf8ToUtf16(path);
  if (wide.size() >= capacity) return false;
  return platform::U16Copy(buffer, capacity, wide);
}

}  // namespace

bool InitHostPaths() {
  store::SetPasswordFile(hostpaths::StorePasswordFile());
  store::SetDefaultDatabase(hostpaths::DatabaseLocator());
  return true;
}

bool GetAdmnConRootDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::RootDir(), /*mustExist=*/false);
}

bool LookUpConsoleDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::RootDir(), /*mustExist=*/true);
}

bool GetAdmnConConfigDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::Dir(hostpaths::kConfigDir), /*mustExist=*/true);
}

bool GetAdmnConInstallerLogDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::Dir(hostpaths::kInstallerLogDir), /*mustExist=*/false);
}

bool GetReportFileDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::Dir(hostpaths::kReportDir), /*mustExist=*/false);
}

bool GetAdmnConClientBuildDir(char16_t* buffer, uint32_t size) {
  return FillPath(buffer, size, hostpaths::Dir(hostpaths::kClientBuildDir), /*mustExist=*/false);
}

bool GetAVTypeAndDisplaySettings(uint8_t* avType, uint8_t* displaySetting) {
  if (!avType || !displaySetting) return false;
  *avType = static_cast<uint8_t>(consoleconfig::Int(consoleconfig::kAvType, 1));
  *displaySetting = static_cast<uint8_t>(consoleconfig::Int(consoleconfig::kDisplaySetting, 0));
  return true;
}

int IsConsoleHttps() {
  return consoleconfig::Int(consoleconfig::kHttps, 0) == 1 ? 1 : 0;
}
