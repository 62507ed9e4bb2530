// feature_settings.cpp: the small settings pages of client features:
// application control, tune-up, vulnerability scan, patch scan and the RW
// removal type. Each shows one record of one or two bytes kept by
// consoleprefs and saves the values of a request document, each reduced to
// one byte. Patch installation and the patch-sync check: patch_install.cpp.
#include <cstdint>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/consoleprefs.h"

namespace {

using pagekit::ChildNodes;
using pagekit::FixedText;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

// Vendor types a vulnerability scan can use.
constexpr uint8_t kVulnScanTypeFirst = 1;
constexpr uint8_t kVulnScanTypeLast = 3;
// The vulnerability page's values while none can be read.
constexpr uint8_t kDefaultVendorType = 0;
constexpr uint8_t kDefaultVulnScanPriority = 2;

uint8_t ContentByte(xmlNodePtr node) {
  return static_cast<uint8_t>(pagekit::AtoiNode(node));
}

// The stored record of `type`, or null (traced) when it cannot be read.
AdminSettingRecord ReadSetting(uint32_t type) {
  void* raw = nullptr;
  uint32_t error = 0;
  if (!GetACAdminSetting(type, 0, 0, &raw, &error) || !raw) {
    TRACE_ERROR("GetACAdminSetting() failed. (Type = %u, Error = %u)", type, error);
    return AdminSettingRecord(type, nullptr);
  }
  return AdminSettingRecord(type, raw);
}

// Opens the save request; false after answering FALSE.
bool OpenSaveRequest(RequestDocument& request, const std::string& xml, XmlAnswer& answer) {
  if (request.Open(xml, ChildNodes::kAny)) return true;
  answer.False("SetXML() failed");
  return false;
}

template <typename Record>
int StoreSetting(XmlAnswer& answer, uint32_t type, const Record& record) {
  uint32_t error = 0;
  if (!SetACAdminSetting(type, 0, &record, 0, &error))
    return answer.False(error, "SetACAdminSetting() failed.");
  TRACE_INFO("End.");
  return answer.True();
}

FixedText Flag(uint8_t flags, uint8_t bit) {
  return (flags & bit) ? FixedText("TRUE") : FixedText("FALSE");
}

}  // namespace

// ---------------------------------------------------------------------------
// Application control (type 10)
// ---------------------------------------------------------------------------

// A record that cannot be read leaves the body empty, declaration and all:
// the page has always been answered so.
int CHubDeskCgi::ShowAppCtrlSettings() {
  TRACE_INFO("Start..");
  const AdminSettingRecord record = ReadSetting(kSettingAppControl);
  if (!record) return 0;
  const AppControlOptions& options = *record.As<AppControlOptions>();
  XmlAnswer answer;
  answer.Declaration() << "<AppControlSettings>";
  answer.Element("AppScanType", options.byScanAppOption);
  answer.Element("ScanPriority", options.byScanPriority);
  answer << "</AppControlSettings>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SaveAppCtrlSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!OpenSaveRequest(request, requestXml_, answer)) return 0;
  AppControlOptions options = {};
  request.ForEachChild(ChildNodes::kAny, [&options](const char* name, xmlNodePtr node) {
    if (NameIs(name, "AppScanType"))
      options.byScanAppOption = ContentByte(node);
    else if (NameIs(name, "ScanPriority"))
      options.byScanPriority = ContentByte(node);
  });
  return StoreSetting(answer, kSettingAppControl, options);
}

// ---------------------------------------------------------------------------
// Tune-up (type 9): one flag byte
// ---------------------------------------------------------------------------

int CHubDeskCgi::ShowTuneupSettings() {
  TRACE_INFO("Start..");
  const AdminSettingRecord record = ReadSetting(kSettingTuneup);
  if (!record) return 0;
  const uint8_t flags = record.As<TuneupFlags>()->byFlags;
  XmlAnswer answer;
  answer.Declaration() << "<TuneupSettings>";
  answer.Element("DiskCleanup", Flag(flags, kTuneupDiskCleanup));
  answer.Element("RegistryCleanup", Flag(flags, kTuneupRegistryCleanup));
  answer.Element("DefragAtNextBoot", Flag(flags, kTuneupDefragAtNextBoot));
  answer << "</TuneupSettings>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SaveTuneUpSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!OpenSaveRequest(request, requestXml_, answer)) return 0;
  TuneupFlags flags = {};
  request.ForEachChild(ChildNodes::kAny, [&flags](const char* name, xmlNodePtr node) {
    // Exactly 1 sets a flag; any other value leaves it as it is.
    const auto take = [&](uint8_t bit) {
      if (pagekit::AtoiNode(node) == 1) flags.byFlags |= bit;
    };
    if (NameIs(name, "DiskCleanup"))
      take(kTuneupDiskCleanup);
    else if (NameIs(name, "RegistryCleanup"))
      take(kTuneupRegistryCleanup);
    else if (NameIs(name, "DefragAtNextBoot"))
      take(kTuneupDefragAtNextBoot);
  });
  return StoreSetting(answer, kSettingTuneup, flags);
}

// ---------------------------------------------------------------------------
// Vulnerability scan (type 11)
// ---------------------------------------------------------------------------

// A record that cannot be read is shown as the page's defaults.
int CHubDeskCgi::PrintXMLForVulnScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration() << "<VulnScanSettings>";
  const AdminSettingRecord record = ReadSetting(kSettingVulnScan);
  VulnScanOptions options = {kDefaultVendorType, kDefaultVulnScanPriority};
  if (record) options = *record.As<VulnScanOptions>();
  answer.Element("VendorType", options.byVulScanType);
  answer.Element("ScanPriority", options.byScanPriority);
  answer << "</VulnScanSettings>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SaveVulnScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!OpenSaveRequest(request, requestXml_, answer)) return 0;
  VulnScanOptions options = {};
  request.ForEachChild(ChildNodes::kAny, [&options](const char* name, xmlNodePtr node) {
    if (NameIs(name, "VendorType"))
      options.byVulScanType = ContentByte(node);
    else if (NameIs(name, "ScanPriority"))
      options.byScanPriority = ContentByte(node);
  });
  if (options.byVulScanType < kVulnScanTypeFirst || options.byVulScanType > kVulnScanTypeLast)
    return answer.False("Invalid VulScan option value supplied.");
  return StoreSetting(answer, kSettingVulnScan, options);
}

// ---------------------------------------------------------------------------
// Patch scan (its own two calls; scan mode 1 and priority 2 until saved)
// ---------------------------------------------------------------------------

int CHubDeskCgi::GetPatchScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  PatchScanNowSettings settings = {kDefaultPatchScanMode, kDefaultPatchScanPriority};
  uint32_t error = 0;
  if (!GetPatchScanNowSettings(&settings, &error)) {
    TRACE_ERROR("GetPatchScanNowSettings() Failed..(Error = %u)", error);
    return 0;
  }
  answer << "<PatchSettings>";
  answer.Element("ScanMode", settings.byScanMode);
  answer.Element("ScanPriority", settings.byScanPriority);
  answer << "</PatchSettings>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SavePatchScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!OpenSaveRequest(request, requestXml_, answer)) return 0;
  PatchScanNowSettings settings = {kDefaultPatchScanMode, kDefaultPatchScanPriority};
  request.ForEachChild(ChildNodes::kAny, [&settings](const char* name, xmlNodePtr node) {
    if (NameIs(name, "ScanMode"))
      settings.byScanMode = ContentByte(node);
    else if (NameIs(name, "ScanPriority"))
      settings.byScanPriority = ContentByte(node);
  });
  uint32_t error = 0;
  if (!SetPatchScanNowSettings(&settings, &error))
    return answer.False(error, "SetPatchScanNowSettings() failed.");
  TRACE_INFO("End.");
  return answer.True();
}

// ---------------------------------------------------------------------------
// RW removal type (type 24)
// ---------------------------------------------------------------------------

int CHubDeskCgi::PrintXMLForRWSettings() {
  TRACE_INFO("Start..");
  const AdminSettingRecord record = ReadSetting(kSettingRwRemoval);
  if (!record) return 0;
  XmlAnswer answer;
  answer.Declaration() << "<RWSettings>";
  answer.Element("RemovalType", record.As<RwRemovalType>()->byRemovalType);
  answer << "</RWSettings>";
  TRACE_INFO("End.");
  return 1;
}

// The removal type is the text of the root's first child node, whatever
// its name.
int CHubDeskCgi::SaveRWSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!OpenSaveRequest(request, requestXml_, answer)) return 0;
  const RwRemovalType removal = {ContentByte(request.FirstChild(ChildNodes::kAny))};
  return StoreSetting(answer, kSettingRwRemoval, removal);
}
