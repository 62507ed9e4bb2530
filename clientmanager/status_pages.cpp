// status_pages.cpp: the client status pages of the client manager: whether
// the status page offers the remove-client action, one client's detailed
// status (the ViewStatus document, also written as a two-column report file
// in the report directory) and the client's installer log. Client data
// comes from clientrows and teamrules, the last virus incident from the
// report module digest.so; every text from outside this program is escaped
// before it goes into a document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "clientmanager/client_texts.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/console_datetime.h"
#include "common/csv_writer.h"
#include "common/report_object.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "common/xml_reader.h"
#include "platform/loaded_module.h"
#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"
#include "services/teamrules.h"

namespace {

constexpr const char* kXmlDeclaration = "<?xml version='1.0' encoding='utf-8'?>";
constexpr const char* kFalse = "<Response>FALSE</Response>";
constexpr size_t kGuidMaxBytes = 259;
constexpr size_t kPathChars = CCGI::kPathChars;
constexpr size_t kReportTextChars = 260;  // incident texts: 259 characters kept
constexpr const char* kDefaultInstallerLog = "InstAct.lst";
constexpr const char* kDefaultReportFile = "acstrpt.csv";
// The installer log is read in chunks of this many bytes (200 UTF-16 units).
constexpr size_t kLogChunkBytes = 400;

// uistrings texts of the status page and its report file.
enum : uint32_t {
  kIdsFeatureOn = 3058,
  kIdsFeatureOff = 3059,
  kIdsNotApplicable = 3060,
  kIdsFeatureLacking = 3123,  // the client's platform has no such feature
  kIdsReportTitle = 3097,
  kIdsReportFileName = 4185,
  kLabelMacAddress = 3096,  // numbered 1, 2, 3 in the report file
};

// Platform masks: bit (platform code) set when the platform has the feature.
constexpr uint32_t kWindowsOnly = 0x1;
constexpr uint32_t kWindowsAndOther2 = 0x5;
constexpr uint32_t kAllPlatforms = 0x7;

// The report module's query for a client's last virus incident.
constexpr uint32_t kLastIncidentFlags[kReportQueryFlagCount] = {1, 0, 0, 0, 0, 6, 0, 1};

// Text of a fixed-size narrow field, up to its first NUL.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  return std::u16string(platform::U16View(field, N));
}

// `text` cut to at most `maxBytes` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// A name that opens a file directly inside its directory: not empty, no
// directory separator of either system, not "." or "..". Names come from
// the database or the editable string table, so they are checked before a
// path is built from them.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// A directory of hostpaths (ending with "/") as UTF-8; empty on failure.
std::string DirectoryUtf8(bool (*lookUp)(char16_t*, uint32_t)) {
  char16_t dir[kPathChars] = {};
  if (!lookUp(dir, kPathChars * sizeof(char16_t))) return {};
  return platform::Utf16ToUtf8(dir);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "<Name>" + the escaped text + "</Name>".
void AppendElement(std::string& out, const char* name, std::u16string_view text) {
  out += '<';
  out += name;
  out += '>';
  out += platform::Utf16ToUtf8(docwalk::EscapePage(text));
  out += "</";
  out += name;
  out += '>';
}

void AppendElement(std::string& out, const char* name, const std::string& utf8) {
  AppendElement(out, name, platform::Utf8ToUtf16(utf8));
}

std::string ViewStatusResponse(const char* response) {
  return std::string("<ViewStatus><Response>") + response + "</Response></ViewStatus>";
}

// ---------------------------------------------------------------------------
// The last virus incident, from the report module
// ---------------------------------------------------------------------------

struct LastIncident {
  std::u16string virusName;
  std::u16string date;  // displayable, cut before its first "("
};

enum class IncidentResult { kRead, kNoReports, kDatabaseUnreachable };

// Queries the client's last incident. kNoReports when the module cannot be
// loaded or gives no report object; kDatabaseUnreachable when it says the
// database cannot be reached. Any other query failure is traced and reads
// as no incident. The module is released before this returns.
IncidentResult QueryLastIncident(const std::u16string& root, const std::string& guid,
                                 LastIncident& incident) {
  std::u16string path = root + platform::Utf8ToUtf16(kDigestModuleFile);
  if (path.size() >= kPathChars) {
    TRACE_ERROR("StringCchCat Fail...");
    return IncidentResult::kNoReports;
  }
  const LoadedModule module(dlopen(platform::Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module.get()) {
    const char* why = dlerror();
    TRACE_ERROR("Load Library Fail... (%s)", why ? why : "");
    return IncidentResult::kNoReports;
  }
  const auto create = module.Entry<ReportObjectCreateFn>(kCreateReportObjectName);
  const auto release = module.Entry<ReportObjectFreeFn>(kFreeReportObjectName);
  if (!create || !release) {
    TRACE_ERROR("GetProcAddress fail for CreateReportObject or FreeReportObject");
    return IncidentResult::kNoReports;
  }
  IReportObject* report = nullptr;
  if (!create(kReportObjectVersion, &report) || !report) {
    TRACE_ERROR("CreateReportObject failed");
    return IncidentResult::kNoReports;
  }

  ReportFilter filter;
  memset(&filter, 0, sizeof filter);
  filter.reportKind = kReportKindVirusIncidents;
  platform::U16Copy(filter.clientGuid, kReportFilterGuidChars, platform::Utf8ToUtf16(guid));
  ReportRecordList* list = nullptr;
  uint32_t error = 0;
  IncidentResult result = IncidentResult::kRead;
  if (!report->QueryReportData(kLastIncidentFlags, &filter, sizeof filter, &list, &error)) {
    if (error == kReportErrDatabaseUnreachable) {
      TRACE_ERROR("QueryReportData failed: the database cannot be reached.");
      result = IncidentResult::kDatabaseUnreachable;
    } else {
      TRACE_ERROR("QueryReportData failed (Error = %u).", error);
    }
    list = nullptr;
  } else if (report->GetReportRecordCount(list) > 0) {
    char16_t text[kReportTextChars] = {};
    if (report->GetReportRecordText(list, 0, kReportFieldIncidentDate, u"", text,
                                    kReportTextChars)) {
      incident.date = text;
      incident.date = incident.date.substr(0, incident.date.find(u'('));
    }
    text[0] = 0;
    if (report->GetReportRecordText(list, 0, kReportFieldVirusName, u"", text, kReportTextChars))
      incident.virusName = text;
  }
  if (list) report->FreeReportData(list);
  if (!release(kReportObjectVersion, report)) TRACE_ERROR("FreeReportObject failed...");
  return result;
}

// ---------------------------------------------------------------------------
// The view's texts
// ---------------------------------------------------------------------------

// The console's date of a valid SYSTEMTIME; empty otherwise.
std::u16string DateText(const SYSTEMTIME& time) {
  if (!IsValidSystemTime(time)) return {};
  char16_t date[kPathChars] = {};
  if (!FormatShortDateByLocaleW(&time, date, kPathChars)) return {};
  return date;
}

// Date, " [", time, "]"; a time text shorter than 8 characters reads
// "00:00:00". Empty when the date is invalid or formats as nothing.
std::u16string DateTimeText(const SYSTEMTIME& time) {
  const std::u16string date = DateText(time);
  if (date.empty()) return {};
  char16_t clock[kPathChars] = {};
  if (!FormatTimeByLocaleW(&time, clock, kPathChars)) clock[0] = 0;
  std::u16string clockText = clock;
  if (clockText.size() < 8) clockText = u"00:00:00";
  return date + u" [" + clockText + u"]";
}

// The id of a protection feature's status text: on, off, or not on this
// client's platform.
uint32_t FeatureTextId(const ClientTableRecord& client, uint32_t flag, uint32_t platforms) {
  if (client.dwFeatureFlags & flag) return kIdsFeatureOn;
  const int16_t platform = client.nOsPlatform;
  const bool has = platform >= 0 && platform < 32 && ((platforms >> platform) & 1);
  return has ? kIdsFeatureOff : kIdsFeatureLacking;
}

// Text `id` of the string table; empty (traced) when it has none.
std::u16string UiText(HUISTRINGS strings, uint32_t id) {
  char16_t text[kUiStringChars] = {};
  if (!strings || strings->LoadString(id, text, kUiStringChars) == 0) {
    TRACE_ERROR("LoadString failed for ID %u.", id);
    return {};
  }
  return text;
}

// Writes the report file's rows, label and value, and hands back each
// value for the document. A row that cannot be written is traced; its value
// is still handed back.
class StatusReport {
 public:
  StatusReport(HUISTRINGS strings, int fd) : strings_(strings), fd_(fd) {}

  std::u16string Row(uint32_t labelId, std::u16string value) {
    std::u16string label = UiText(strings_, labelId);
    // The MAC rows are told apart by a number after their common label.
    if (labelId == kLabelMacAddress) {
      ++macRows_;
      if (!label.empty()) label += platform::Utf8ToUtf16(std::to_string(macRows_));
    }
    const char16_t* values[] = {label.c_str(), value.c_str()};
    if (!AddCSVRecord(fd_, 2, values)) TRACE_ERROR("AddCSVRecord() failed for label %u.", labelId);
    return value;
  }
  std::u16string TextRow(uint32_t labelId, uint32_t valueId) {
    return Row(labelId, UiText(strings_, valueId));
  }

 private:
  HUISTRINGS strings_;
  int fd_;
  uint32_t macRows_ = 0;
};

// The report file's path: the report directory and the name of text 4185
// (when that is a plain file name), else the default name. Empty when the
// directory is unknown or the path does not fit.
std::u16string ReportFilePath(HUISTRINGS strings) {
  char16_t dir[kPathChars] = {};
  if (!GetReportFileDir(dir, kPathChars * sizeof(char16_t))) {
    TRACE_ERROR("GetReportFileDir() failed.");
    return {};
  }
  std::u16string name = UiText(strings, kIdsReportFileName);
  if (!IsPlainFileName(platform::Utf16ToUtf8(name))) {
    if (!name.empty()) TRACE_ERROR("Report file name refused: not a plain file name.");
    name = platform::Utf8ToUtf16(kDefaultReportFile);
  }
  std::u16string path = std::u16string(dir) + name;
  if (path.size() >= kPathChars) {
    TRACE_ERROR("Report file path too long.");
    return {};
  }
  return path;
}

// Owns the report file until the document is complete.
class ReportFile {
 public:
  explicit ReportFile(const std::u16string& path) {
    if (path.empty() || !CreateCSVFile(path.c_str(), &fd_)) {
      TRACE_ERROR("CreateCSVFile() failed");
      fd_ = -1;
    }
  }
  ~ReportFile() {
    if (fd_ != -1 && !CloseCSVFile(fd_)) TRACE_ERROR("CloseCSVFile() failed.");
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

std::u16string MacText(const char (&field)[18]) {
  return platform::Utf8ToUtf16(FieldText(field));
}

std::string NumberText(uint32_t value, const char* format) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  return text;
}

// Reads up to `size` bytes, retrying short reads; the count, or -1 on error.
ssize_t ReadChunk(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// ---------------------------------------------------------------------------
// The handlers
// ---------------------------------------------------------------------------

int CHubDeskCgi::ShowClntStatusPage() {
  TRACE_INFO("Start..");
  PrintXMLForClientStatusPage();
  TRACE_INFO("End.");
  return 0;
}

void CHubDeskCgi::PrintXMLForClientStatusPage() {
  fputs(kXmlDeclaration, stdout);
  fputs("<ClientStatus>", stdout);
  printf("<ShowRemoveClient>%s</ShowRemoveClient>", "TRUE");
  fputs("</ClientStatus>", stdout);
  fflush(stdout);
}

bool CHubDeskCgi::ReadClientGuidRequest() {
  XmlReader reader;
  if (!reader.SetXML(requestXml_)) {
    TRACE_ERROR("SetXML failed");
    return false;
  }
  xmlNodePtr child = reader.GetRootElement()->children;
  while (child && child->type != XML_ELEMENT_NODE) child = child->next;
  if (!child) {
    TRACE_ERROR("Falied to get child node.");
    return false;
  }
  std::string guid;
  XmlReader::GetNodeText(child, guid);
  clntGuid_ = CutUtf8(std::move(guid), kGuidMaxBytes);
  return true;
}

int CHubDeskCgi::ShowViewClientStatusPage() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  if (!ReadClientGuidRequest()) {
    fputs(kFalse, stdout);
  } else {
    bool databaseUnreachable = false;
    if (!PrintXMLForViewStatusPage(&databaseUnreachable)) {
      if (databaseUnreachable)
        printf("<Response>%s</Response>", "RPT_ERROR_COULD_NOT_CONNECT_TO_DB");
      else
        fputs(ViewStatusResponse("FALSE").c_str(), stdout);
    }
  }
  fflush(stdout);
  TRACE_INFO("End.");
  return 0;
}

bool CHubDeskCgi::PrintXMLForViewStatusPage(bool* databaseUnreachable) {
  *databaseUnreachable = false;
  if (clntGuid_.empty()) {
    TRACE_ERROR("No client selected.");
    fputs(ViewStatusResponse("CLIENT_NOT_SELECTED").c_str(), stdout);
    return false;
  }
  char16_t rootBuffer[kPathChars] = {};
  if (!GetAdmnConRootDir(rootBuffer, kPathChars * sizeof(char16_t))) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    fputs(ViewStatusResponse("UNABLE_TO_GET_REPORTS").c_str(), stdout);
    return false;
  }
  const std::u16string root = rootBuffer;
  LastIncident incident;
  switch (QueryLastIncident(root, clntGuid_, incident)) {
    case IncidentResult::kNoReports:
      fputs(ViewStatusResponse("UNABLE_TO_GET_REPORTS").c_str(), stdout);
      return false;
    case IncidentResult::kDatabaseUnreachable:
      *databaseUnreachable = true;
      return false;
    case IncidentResult::kRead:
      break;
  }

  ClientTableRecord client;
  memset(&client, 0, sizeof client);
  uint32_t error = 0;
  if (!GetClientTableRecByGUID(clntGuid_.c_str(), &client, &error)) {
    TRACE_ERROR("GetClientTableRecByGUID() failed (Error = %u).", error);
    fputs(ViewStatusResponse("CLIENT_NOT_FOUND").c_str(), stdout);
    return false;
  }

  // Non-empty MAC addresses first, in their order.
  std::u16string macs[3];
  size_t macCount = 0;
  for (const auto& field : client.szMacAddress)
    if (field[0]) macs[macCount++] = MacText(field);

  const bool avInstalled = client.dwInstallFlags & ClientInstallFlags::kAvInstalled;
  bool offerInstallerLog = false;
  if (!avInstalled) {
    std::string name = FieldText(client.szInstallerLog);
    if (name.empty()) name = kDefaultInstallerLog;
    const std::string dir = DirectoryUtf8(GetAdmnConInstallerLogDir);
    offerInstallerLog = IsPlainFileName(name) && !dir.empty() && IsRegularFile(dir + name);
  }

  uint8_t avType = 0, displaySetting = 0;
  if (!GetAVTypeAndDisplaySettings(&avType, &displaySetting)) {
    TRACE_ERROR("GetAVTypeAndDisplaySettings() failed.");
    avType = displaySetting = 0;
  }
  const bool antiPhishingRow = !(avType == 1 && displaySetting == 1);

  const UiStrings strings = LoadUistringsFromRoot(root.c_str());
  if (!strings) {
    TRACE_ERROR("Load Library failed. Error code:(%lu).", static_cast<unsigned long>(errno));
    fputs(ViewStatusResponse("INTERNAL_ERROR").c_str(), stdout);
    return false;
  }
  const ReportFile file(ReportFilePath(strings.get()));
  StatusReport report(strings.get(), file.fd());
  report.TextRow(kIdsReportTitle, 3072);

  SubGroupRecord group;
  memset(&group, 0, sizeof group);
  if (!GetGroupDetails(client.wGroupId, &group, &error))
    TRACE_ERROR("GetGroupDetails() failed (Error = %u).", error);

  const auto feature = [&](uint32_t label, uint32_t flag, uint32_t platforms) {
    return report.TextRow(label, FeatureTextId(client, flag, platforms));
  };
  std::string out = "<ViewStatus>";
  AppendElement(out, "IPAddress",
                report.Row(3071, platform::Utf8ToUtf16(
                                     ShownClientAddress(client.dwStatusFlags, client.dwClientIp,
                                                        client.dwDefaultIp, client.dwRoamingIp))));
  AppendElement(out, "Status", report.TextRow(3072, StatusText(client.dwStatusFlags).id));
  AppendElement(out, "ComputerName", report.Row(3067, FieldText(client.wszComputerName)));
  AppendElement(out, "Domain", report.Row(3070, FieldText(client.wszDomain)));
  AppendElement(out, "Platform", report.Row(3077, FieldText(client.wszPlatformName)));
  AppendElement(out, "Group", report.Row(3068, FieldText(group.wszGroupName)));
  AppendElement(out, "Policy", report.Row(3069, FieldText(group.wszPolicyName)));
  AppendElement(out, "ShowViewInstallerLog", std::string(offerInstallerLog ? "TRUE" : "FALSE"));
  AppendElement(out, "GUID", clntGuid_);
  AppendElement(out, "Product",
                avInstalled ? report.Row(3078, FieldText(client.wszProductName))
                            : report.TextRow(3078, kIdsNotApplicable));
  std::string version;
  if (client.wVersionMajor != 0) {
    char text[32];
    snprintf(text, sizeof text, "%u.%.2u", static_cast<unsigned>(client.wVersionMajor),
             static_cast<unsigned>(client.wVersionMinor));
    version = text;
  }
  AppendElement(out, "ProductVersion", report.Row(3074, platform::Utf8ToUtf16(version)));
  AppendElement(out, "ServicePack",
                report.Row(3079, client.wServicePack ? platform::Utf8ToUtf16(
                                                           NumberText(client.wServicePack, "SP%u"))
                                                     : std::u16string()));
  AppendElement(out, "DateOfInstall", report.Row(3080, DateText(client.stInstallDate)));
  AppendElement(out, "VDBDate", report.Row(3075, DateText(client.stVirusDbDate)));
  AppendElement(out, "OnlineStatus",
                report.TextRow(3081, (client.dwFeatureFlags & ProtectionFeatureFlags::kOnline)
                                         ? kIdsFeatureOn
                                         : kIdsFeatureOff));
  AppendElement(out, "SigilStatus", feature(3082, ProtectionFeatureFlags::kSigil, kWindowsOnly));
  AppendElement(out, "WardenStatus", feature(4029, ProtectionFeatureFlags::kWarden, kWindowsOnly));
  AppendElement(out, "EmailStatus",
                feature(3083, ProtectionFeatureFlags::kEmail, kWindowsAndOther2));
  AppendElement(out, "AntiSpamStatus",
                feature(3084, ProtectionFeatureFlags::kAntiSpam, kWindowsAndOther2));
  // Editions without anti-phishing (AV type and display setting both 1)
  // leave its row out of the report and its element empty.
  AppendElement(out, "AntiPhishingStatus",
                antiPhishingRow
                    ? feature(3085, ProtectionFeatureFlags::kAntiPhishing, kAllPlatforms)
                    : std::u16string());
  AppendElement(out, "TetherStatus", feature(3086, ProtectionFeatureFlags::kTether, kWindowsOnly));
  AppendElement(out, "AutoUpdate",
                report.TextRow(3087, (client.dwFeatureFlags & ProtectionFeatureFlags::kAutoUpdate)
                                         ? kIdsFeatureOn
                                         : kIdsFeatureOff));
  AppendElement(out, "BrowsingProt",
                feature(3088, ProtectionFeatureFlags::kBrowsingProtection, kAllPlatforms));
  AppendElement(out, "IDSIPS", feature(3089, ProtectionFeatureFlags::kIdsIps, kWindowsOnly));
  AppendElement(out, "LastVirus", report.Row(3090, incident.virusName));
  AppendElement(out, "LastVirusOn", report.Row(3091, incident.date));
  AppendElement(out, "LastScanTime", report.Row(3092, DateTimeText(client.stLastScanTime)));
  AppendElement(out, "LastConnOn", report.Row(3093, DateTimeText(client.stLastConnected)));
  AppendElement(out, "MacId1", report.Row(kLabelMacAddress, macs[0]));
  AppendElement(out, "MacId2", report.Row(kLabelMacAddress, macs[1]));
  AppendElement(out, "MacId3", report.Row(kLabelMacAddress, macs[2]));
  out += "</ViewStatus>";
  fputs(out.c_str(), stdout);
  return true;  // the report file is completed as `file` goes
}

int CHubDeskCgi::ShowInstallerLogPage() {
  TRACE_INFO("Start..");
  fputs(kXmlDeclaration, stdout);
  if (!ReadClientGuidRequest())
    fputs(kFalse, stdout);
  else if (!PrintXMLForInstallLogPage())
    TRACE_ERROR("PrintXMLForInstallLogPage() failed.");
  fflush(stdout);
  TRACE_INFO("End.");
  return 0;
}

bool CHubDeskCgi::PrintXMLForInstallLogPage() {
  ClientAvInfoRecord info;
  memset(&info, 0, sizeof info);
  uint32_t error = 0;
  if (!GetClientAVInfoByGUID(clntGuid_.c_str(), &info, &error)) {
    TRACE_ERROR("GetClientAVInfoByGUID() failed (Error = %u).", error);
    return false;
  }
  std::string path;
  if (info.byInstallerLog) {
    // The name comes from the database: it may only name a file directly
    // inside the installer-log directory.
    const std::string name = FieldText(info.szInstallerLog);
    if (!IsPlainFileName(name)) {
      TRACE_ERROR("Installer log name refused: not a file name in the log directory.");
      return false;
    }
    const std::string dir = DirectoryUtf8(GetAdmnConInstallerLogDir);
    if (dir.empty()) {
      TRACE_ERROR("GetAdmnConInstallerLogDir() failed.");
      return false;
    }
    path = dir + name;
    if (access(path.c_str(), F_OK) != 0) TRACE_ERROR("File not present.");
  }
  // Non-blocking, so a name that is not a regular file cannot stall the
  // request; only regular files are read.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    TRACE_ERROR("Unable to open file.");
    return false;
  }

  // Each chunk is printed once the next read shows whether the file goes
  // on, so a surrogate pair cut by the chunk boundary moves whole into the
  // next chunk instead of becoming two replacement characters.
  std::string out = "<InstallLog>";
  char chunk[kLogChunkBytes];
  std::u16string current;
  bool ok = true;
  for (;;) {
    const ssize_t got = ReadChunk(fd, chunk, sizeof chunk);
    if (got < 0) {
      TRACE_ERROR("Error in reading file.");
      ok = false;
    }
    // UTF-16 little-endian: an odd last byte is half a character and dropped.
    std::u16string next;
    for (ssize_t i = 0; i + 1 < got; i += 2)
      next.push_back(static_cast<char16_t>(static_cast<unsigned char>(chunk[i]) |
                                           static_cast<unsigned char>(chunk[i + 1]) << 8));
    if (!current.empty()) {
      if (!next.empty() && (current.back() & 0xFC00) == 0xD800) {
        next.insert(next.begin(), current.back());
        current.pop_back();
      }
      AppendElement(out, "ErrInfo", current);
      fputs(out.c_str(), stdout);
      out.clear();
    }
    current = std::move(next);
    // A short read is the end of the file: its chunk is printed too.
    if (got < static_cast<ssize_t>(sizeof chunk)) break;
  }
  if (ok && !current.empty()) AppendElement(out, "ErrInfo", current);
  close(fd);
  out += "</InstallLog>";
  fputs(out.c_str(), stdout);
  return ok;
}
