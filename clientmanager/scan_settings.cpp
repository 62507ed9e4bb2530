// scan_settings.cpp: the on-demand scan settings page: show the stored
// record (or its second, show-only copy) and save a new one. Every field is
// a code the page and the client agent agree on; it is passed through,
// reduced to one byte. The record lives in consoleprefs.
#include <cstdint>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/consoleprefs.h"
#include "services/records/scan_settings.h"

namespace {

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

// The show request's selector for the show-only copy (type 12).
constexpr int32_t kSelectAltSettings = 1;
// Saving always switches the boot-time scan off, in mode 1.
constexpr uint8_t kSavedBootTimeScan = 0;
constexpr uint8_t kSavedBootTimeScanMode = 1;

int AnswerShowFailure(XmlAnswer& answer) {
  answer << "<ScanSettings>FALSE</ScanSettings>";
  answer.Flush();
  return 0;
}

uint8_t ContentByte(xmlNodePtr node) {
  return static_cast<uint8_t>(pagekit::AtoiNode(node));
}

}  // namespace

int CHubDeskCgi::GetScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) return AnswerShowFailure(answer);
  const int32_t selector = pagekit::AtoiNode(request.FirstChild(ChildNodes::kAny));
  const uint32_t type =
      selector == kSelectAltSettings ? kSettingOnDemandScanAlt : kSettingOnDemandScan;

  void* raw = nullptr;
  uint32_t error = 0;
  const bool read = GetACAdminSetting(type, 0, 0, &raw, &error);
  const AdminSettingRecord record(type, raw);
  if (!read) {
    TRACE_ERROR("GetACAdminSetting() failed. (Error = %u)", error);
    return AnswerShowFailure(answer);
  }
  if (!record) {
    TRACE_ERROR("pVirScanNowSettings is NULL, Data not found...");
    return AnswerShowFailure(answer);
  }
  const OnDemandScanSettings& s = *record.As<OnDemandScanSettings>();
  answer << "<ScanSettings>";
  answer.Element("ScanType", s.byScanType);
  answer.Element("ScanPriority", s.byScanPriority);
  answer << "<ScanMode scanFileType='" << s.byScanFileType << "' scanPackedFile='"
         << s.bScanPackedFile << "' scanMailBoxes='" << s.bScanMailbox << "' scanArchiveFiles='"
         << s.bScanArchiveFile << "' archiveScanLevel='" << s.byScanArchiveLevel
         << "' actionForArchiveVirus='" << s.byArchiveActionOnVirusFound << "' actionForVirus='"
         << s.byVirusFoundAction << "'>" << s.byScanMode << "</ScanMode>";
  answer << "<AntimalwareScan actionForMalware='" << s.byAntiMalwareAction << "'>"
         << s.bScanAntiMalware << "</AntimalwareScan>";
  answer << "<BootTimeScan bootTimeScanMode='" << s.byBootTimeScanMode << "'>" << s.bBootTimeScan
         << "</BootTimeScan>";
  answer << "</ScanSettings>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SaveScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny))
    return answer.False("Falied to read the request.");

  OnDemandScanSettings s = {};
  request.ForEachChild(ChildNodes::kAny, [&s](const char* name, xmlNodePtr node) {
    if (NameIs(name, "ScanType")) {
      s.byScanType = ContentByte(node);
    } else if (NameIs(name, "ScanPriority")) {
      s.byScanPriority = ContentByte(node);
    } else if (NameIs(name, "ScanMode")) {
      s.byScanMode = ContentByte(node);
      XmlReader::GetAttributeByte(node, "scanFileType", &s.byScanFileType);
      XmlReader::GetAttributeByte(node, "scanPackedFile", &s.bScanPackedFile);
      XmlReader::GetAttributeByte(node, "scanMailBoxes", &s.bScanMailbox);
      XmlReader::GetAttributeByte(node, "scanArchiveFiles", &s.bScanArchiveFile);
      XmlReader::GetAttributeByte(node, "archiveScanLevel", &s.byScanArchiveLevel);
      XmlReader::GetAttributeByte(node, "actionForArchiveVirus", &s.byArchiveActionOnVirusFound);
      XmlReader::GetAttributeByte(node, "actionForVirus", &s.byVirusFoundAction);
    } else if (NameIs(name, "AntimalwareScan")) {
      s.bScanAntiMalware = ContentByte(node);
      XmlReader::GetAttributeByte(node, "actionForMalware", &s.byAntiMalwareAction);
    }
  });
  // The boot-time scan is not the page's to switch on.
  s.bBootTimeScan = kSavedBootTimeScan;
  s.byBootTimeScanMode = kSavedBootTimeScanMode;

  uint32_t error = 0;
  if (!SetACAdminSetting(kSettingOnDemandScan, 0, &s, 0, &error))
    return answer.False(error, "SetACAdminSetting() failed.");
  TRACE_INFO("End.");
  return answer.True();
}
