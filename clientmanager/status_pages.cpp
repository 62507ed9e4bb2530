// status_pages.cpp: the client status pages of the client manager: whether
// the status page offers the remove-client action, and one client's
// detailed status (the ViewStatus document, also written as a two-column
// report file in the report directory). Client data comes from clientrows
// and teamrules, the last virus incident from the report module digest.so.
// The document and the report file are one table of rows (element, label,
// value), like the downloads. The installer log page: installer_log.cpp.
#include <cstring>
#include <string>
#include <string_view>

#include "clientmanager/client_texts.h"
#include "clientmanager/console_files.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/csv_writer.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/report_object.h"
#include "common/request_document.h"
#include "common/server_event_log.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/loaded_module.h"
#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/hostpaths.h"
#include "services/records/client_table_record.h"
#include "services/teamrules.h"

namespace {

using pagekit::FixedText;
using pagekit::XmlAnswer;

constexpr size_t kGuidMaxBytes = 259;
constexpr size_t kPathChars = CCGI::kPathChars;
constexpr size_t kReportTextChars = 260;  // incident texts: 259 characters kept
constexpr const char* kDefaultInstallerLog = "InstAct.lst";
constexpr const char* kDefaultReportFile = "acstrpt.csv";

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

template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  return std::u16string(platform::U16View(field, N));
}

void AnswerViewStatus(XmlAnswer& answer, FixedText response) {
  answer << "<ViewStatus><Response>" << response << "</Response></ViewStatus>";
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
// The view: its data and its rows
// ---------------------------------------------------------------------------

// Everything the rows read, gathered once.
struct StatusView {
  ClientTableRecord client;
  SubGroupRecord group;
  LastIncident incident;
  std::u16string macs[3];  // the non-empty MAC addresses first, in their order
  std::u16string guid;
  bool avInstalled = false;
  bool offerInstallerLog = false;
  bool antiPhishingRow = true;
};

// A row's value: a text, or (textId non-zero) a text of the string table.
// A row left out of the report file still gives its element, empty.
struct StatusValue {
  std::u16string text;
  uint32_t textId = 0;
  bool reported = true;
};

StatusValue Text(std::u16string text) {
  return {std::move(text), 0, true};
}
StatusValue TextId(uint32_t id) {
  return {{}, id, true};
}

// The id of a protection feature's status text: on, off, or not on this
// client's platform.
StatusValue Feature(const StatusView& v, uint32_t flag, uint32_t platforms) {
  if (v.client.dwFeatureFlags & flag) return TextId(kIdsFeatureOn);
  const int16_t platform = v.client.nOsPlatform;
  const bool has = platform >= 0 && platform < 32 && ((platforms >> platform) & 1);
  return TextId(has ? kIdsFeatureOff : kIdsFeatureLacking);
}

StatusValue OnOff(const StatusView& v, uint32_t flag) {
  return TextId((v.client.dwFeatureFlags & flag) ? kIdsFeatureOn : kIdsFeatureOff);
}

std::u16string VersionText(const ClientTableRecord& c) {
  if (c.wVersionMajor == 0) return {};
  char text[32];
  snprintf(text, sizeof text, "%u.%.2u", static_cast<unsigned>(c.wVersionMajor),
           static_cast<unsigned>(c.wVersionMinor));
  return platform::Utf8ToUtf16(text);
}

std::u16string ServicePackText(const ClientTableRecord& c) {
  if (c.wServicePack == 0) return {};
  return platform::Utf8ToUtf16("SP" + std::to_string(c.wServicePack));
}

// One element of the document and, with a label, one row of the report
// file, in this order.
struct StatusRow {
  FixedText element;
  uint32_t label;  // 0: the document only
  StatusValue (*value)(const StatusView& v);
};

namespace F = ProtectionFeatureFlags;
constexpr DateCheck kValid = DateCheck::kValidOnly;

constexpr StatusRow kStatusRows[] = {
    {"IPAddress", 3071,
     [](const StatusView& v) {
       const ClientTableRecord& c = v.client;
       return Text(platform::Utf8ToUtf16(
           ShownClientAddress(c.dwStatusFlags, c.dwClientIp, c.dwDefaultIp, c.dwRoamingIp)));
     }},
    {"Status", 3072,
     [](const StatusView& v) { return TextId(StatusText(v.client.dwStatusFlags).id); }},
    {"ComputerName", 3067,
     [](const StatusView& v) { return Text(FieldText(v.client.wszComputerName)); }},
    {"Domain", 3070, [](const StatusView& v) { return Text(FieldText(v.client.wszDomain)); }},
    {"Platform", 3077,
     [](const StatusView& v) { return Text(FieldText(v.client.wszPlatformName)); }},
    {"Group", 3068, [](const StatusView& v) { return Text(FieldText(v.group.wszGroupName)); }},
    {"Policy", 3069, [](const StatusView& v) { return Text(FieldText(v.group.wszPolicyName)); }},
    {"ShowViewInstallerLog", 0,
     [](const StatusView& v) { return Text(v.offerInstallerLog ? u"TRUE" : u"FALSE"); }},
    {"GUID", 0, [](const StatusView& v) { return Text(v.guid); }},
    {"Product", 3078,
     [](const StatusView& v) {
       return v.avInstalled ? Text(FieldText(v.client.wszProductName)) : TextId(kIdsNotApplicable);
     }},
    {"ProductVersion", 3074, [](const StatusView& v) { return Text(VersionText(v.client)); }},
    {"ServicePack", 3079, [](const StatusView& v) { return Text(ServicePackText(v.client)); }},
    {"DateOfInstall", 3080,
     [](const StatusView& v) { return Text(PageDate(v.client.stInstallDate, kValid)); }},
    {"VDBDate", 3075,
     [](const StatusView& v) { return Text(PageDate(v.client.stVirusDbDate, kValid)); }},
    {"OnlineStatus", 3081, [](const StatusView& v) { return OnOff(v, F::kOnline); }},
    {"SigilStatus", 3082, [](const StatusView& v) { return Feature(v, F::kSigil, kWindowsOnly); }},
    {"WardenStatus", 4029,
     [](const StatusView& v) { return Feature(v, F::kWarden, kWindowsOnly); }},
    {"EmailStatus", 3083,
     [](const StatusView& v) { return Feature(v, F::kEmail, kWindowsAndOther2); }},
    {"AntiSpamStatus", 3084,
     [](const StatusView& v) { return Feature(v, F::kAntiSpam, kWindowsAndOther2); }},
    // Editions without anti-phishing (AV type and display setting both 1)
    // leave its row out of the report and its element empty.
    {"AntiPhishingStatus", 3085,
     [](const StatusView& v) {
       if (!v.antiPhishingRow) return StatusValue{{}, 0, false};
       return Feature(v, F::kAntiPhishing, kAllPlatforms);
     }},
    {"TetherStatus", 3086,
     [](const StatusView& v) { return Feature(v, F::kTether, kWindowsOnly); }},
    {"AutoUpdate", 3087, [](const StatusView& v) { return OnOff(v, F::kAutoUpdate); }},
    {"BrowsingProt", 3088,
     [](const StatusView& v) { return Feature(v, F::kBrowsingProtection, kAllPlatforms); }},
    {"IDSIPS", 3089, [](const StatusView& v) { return Feature(v, F::kIdsIps, kWindowsOnly); }},
    {"LastVirus", 3090, [](const StatusView& v) { return Text(v.incident.virusName); }},
    {"LastVirusOn", 3091, [](const StatusView& v) { return Text(v.incident.date); }},
    {"LastScanTime", 3092,
     [](const StatusView& v) { return Text(PageDateTime(v.client.stLastScanTime, u" ", kValid)); }},
    {"LastConnOn", 3093,
     [](const StatusView& v) {
       return Text(PageDateTime(v.client.stLastConnected, u" ", kValid));
     }},
    {"MacId1", kLabelMacAddress, [](const StatusView& v) { return Text(v.macs[0]); }},
    {"MacId2", kLabelMacAddress, [](const StatusView& v) { return Text(v.macs[1]); }},
    {"MacId3", kLabelMacAddress, [](const StatusView& v) { return Text(v.macs[2]); }},
};

// Text `id` of the string table; empty (traced) when it has none.
std::u16string TableText(HUISTRINGS strings, uint32_t id) {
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
    std::u16string label = TableText(strings_, labelId);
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
    return Row(labelId, TableText(strings_, valueId));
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
  std::u16string name = TableText(strings, kIdsReportFileName);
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

}  // namespace

// ---------------------------------------------------------------------------
// The handlers
// ---------------------------------------------------------------------------

int CHubDeskCgi::ShowClntStatusPage() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration() << "<ClientStatus><ShowRemoveClient>TRUE</ShowRemoveClient></ClientStatus>";
  answer.Flush();
  TRACE_INFO("End.");
  return 0;
}

bool CHubDeskCgi::ReadClientGuidRequest() {
  pagekit::RequestDocument document;
  if (!document.Open(requestXml_, pagekit::ChildNodes::kElements)) return false;
  clntGuid_ = pagekit::CutUtf8(
      pagekit::NodeText(document.FirstChild(pagekit::ChildNodes::kElements)), kGuidMaxBytes);
  return true;
}

int CHubDeskCgi::ShowViewClientStatusPage() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  if (!ReadClientGuidRequest())
    answer.False("The status request cannot be read.");
  else
    PrintXMLForViewStatusPage(answer);
  answer.Flush();
  TRACE_INFO("End.");
  return 0;
}

bool CHubDeskCgi::PrintXMLForViewStatusPage(XmlAnswer& answer) {
  if (clntGuid_.empty()) {
    TRACE_ERROR("No client selected.");
    AnswerViewStatus(answer, "CLIENT_NOT_SELECTED");
    return false;
  }
  char16_t rootBuffer[kPathChars] = {};
  if (!GetAdmnConRootDir(rootBuffer, kPathChars * sizeof(char16_t))) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    AnswerViewStatus(answer, "UNABLE_TO_GET_REPORTS");
    return false;
  }
  StatusView view;
  switch (QueryLastIncident(rootBuffer, clntGuid_, view.incident)) {
    case IncidentResult::kNoReports:
      AnswerViewStatus(answer, "UNABLE_TO_GET_REPORTS");
      return false;
    case IncidentResult::kDatabaseUnreachable:
      answer << pagekit::kUnreachableReply;
      return false;
    case IncidentResult::kRead:
      break;
  }

  memset(&view.client, 0, sizeof view.client);
  uint32_t error = 0;
  if (!GetClientTableRecByGUID(clntGuid_.c_str(), &view.client, &error)) {
    TRACE_ERROR("GetClientTableRecByGUID() failed (Error = %u).", error);
    AnswerViewStatus(answer, "CLIENT_NOT_FOUND");
    return false;
  }
  const ClientTableRecord& client = view.client;
  view.guid = platform::Utf8ToUtf16(clntGuid_);
  size_t macCount = 0;
  for (const auto& field : client.szMacAddress)
    if (field[0]) view.macs[macCount++] = platform::Utf8ToUtf16(pagekit::Utf8(field).text);

  view.avInstalled = client.dwInstallFlags & ClientInstallFlags::kAvInstalled;
  if (!view.avInstalled) {
    std::string name(pagekit::Utf8(client.szInstallerLog).text);
    if (name.empty()) name = kDefaultInstallerLog;
    const std::string dir = DirectoryUtf8(GetAdmnConInstallerLogDir);
    view.offerInstallerLog = IsPlainFileName(name) && !dir.empty() && IsRegularFile(dir + name);
  }

  uint8_t avType = 0, displaySetting = 0;
  if (!GetAVTypeAndDisplaySettings(&avType, &displaySetting)) {
    TRACE_ERROR("GetAVTypeAndDisplaySettings() failed.");
    avType = displaySetting = 0;
  }
  view.antiPhishingRow = !(avType == 1 && displaySetting == 1);

  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) {
    AnswerViewStatus(answer, "INTERNAL_ERROR");
    return false;
  }
  const ReportFile file(ReportFilePath(strings));
  StatusReport report(strings, file.fd());
  report.TextRow(kIdsReportTitle, 3072);

  memset(&view.group, 0, sizeof view.group);
  if (!GetGroupDetails(client.wGroupId, &view.group, &error))
    TRACE_ERROR("GetGroupDetails() failed (Error = %u).", error);

  answer << "<ViewStatus>";
  for (const StatusRow& row : kStatusRows) {
    const StatusValue value = row.value(view);
    std::u16string text = value.textId ? TableText(strings, value.textId) : value.text;
    if (row.label != 0 && value.reported) text = report.Row(row.label, std::move(text));
    answer.Element(row.element, std::u16string_view(text));
  }
  answer << "</ViewStatus>";
  return true;  // the report file is completed as `file` goes
}
