// dlp_settings.cpp: the DLP scan settings page: show the settings record
// featuregate keeps (stored or alternative), and save a new one from the
// page's nested document, then mark the change for upload in the global
// upload-information record of consoleprefs.
#include <cstdint>
#include <cstring>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/consoleprefs.h"
#include "services/featuregate.h"
#include "services/service_errors.h"

namespace {

using pagekit::ChildNodes;
using pagekit::EntityText;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

// The show request's selector for the alternative settings.
constexpr uint8_t kSelectAlternative = 1;

using UploadInfo = uint8_t[kUploadInfoSize];

// Reads the upload-information record. False with *error 1 when none is
// stored yet; other errors as ReadACAdminSettingRecord, or those of opening.
bool GetRpGlobalSettingUploadInfo(UploadInfo& info, uint32_t* error) {
  ACAdminSettings* raw = nullptr;
  if (!OpenACAdminSettings(&raw, error)) return false;
  const ACAdminSettingsHandle handle(raw);
  return ReadACAdminSettingRecord(handle.get(), kUploadInfoSection, kUploadInfoRecordId,
                                  kUploadInfoVariant, kUploadInfoSize, info, error);
}

bool SetRpGlobalSettingUploadInfo(const UploadInfo& info, uint32_t* error) {
  ACAdminSettings* raw = nullptr;
  if (!OpenACAdminSettings(&raw, error)) return false;
  const ACAdminSettingsHandle handle(raw);
  return WriteACAdminSettingRecord(handle.get(), kUploadInfoSection, kUploadInfoRecordId,
                                   kUploadInfoVariant, kUploadInfoSize, info, error);
}

// Sets the DLP-changed bit of the upload-information record. A record that
// exists but cannot be read is left alone: writing a zeroed one over it
// would lose the rest of what it says. A fresh console has none yet and
// gets one with only that bit set.
void MarkDlpSettingsForUpload() {
  UploadInfo info = {};
  uint32_t error = 0;
  if (!GetRpGlobalSettingUploadInfo(info, &error)) {
    if (error != service::kErrNoRecord) {
      TRACE_ERROR("GetRpGlobalSettingUploadInfo() Failed. (Error = %u)", error);
      return;
    }
    memset(info, 0, sizeof info);
  }
  info[kUploadInfoDlpByte] |= kUploadInfoDlpChanged;
  if (!SetRpGlobalSettingUploadInfo(info, &error))
    TRACE_ERROR("SetRpGlobalSettingUploadInfo() Failed. (Error = %u)", error);
}

// Every child node of a list element is one entry, whatever its kind: the
// page sends the lists without blanks between their elements.
template <typename Read>
void ForEachEntry(xmlNodePtr list, Read read) {
  for (xmlNodePtr node = list ? list->children : nullptr; node; node = node->next) read(node);
}

// An entry whose attribute is missing keeps the previous entry's value of
// that kind, as the page has always been answered: the readers below carry
// their values from entry to entry.
struct CarriedValues {
  uint8_t pathFlag = 0;
  uint32_t fileId = 0;
  uint8_t fileStatus = 0;
  uint32_t categoryId = 0;
  uint32_t subCategoryId = 0;
  uint8_t subCategoryStatus = 0;
  uint32_t countryId = 0;
  uint8_t countryStatus = 0;
  uint32_t dictionaryId = 0;
  uint8_t dictionaryStatus = 0;
};

void ReadConfData(xmlNodePtr list, DlpOnDemandSettings& s, CarriedValues& carry) {
  s.confData.clear();
  ForEachEntry(list, [&](xmlNodePtr categoryNode) {
    XmlReader::GetAttributeULong(categoryNode, "ID", &carry.categoryId);
    DlpConfCategory category;
    category.id = carry.categoryId;
    ForEachEntry(categoryNode, [&](xmlNodePtr subNode) {
      XmlReader::GetAttributeULong(subNode, "ID", &carry.subCategoryId);
      XmlReader::GetAttributeByte(subNode, "Status", &carry.subCategoryStatus);
      DlpConfSubCategory sub;
      sub.id = carry.subCategoryId;
      sub.status = carry.subCategoryStatus;
      ForEachEntry(subNode, [&](xmlNodePtr countryNode) {
        XmlReader::GetAttributeULong(countryNode, "ID", &carry.countryId);
        XmlReader::GetAttributeByte(countryNode, "Status", &carry.countryStatus);
        DlpCountry country;
        country.id = carry.countryId;
        country.status = carry.countryStatus;
        sub.countries.push_back(country);
      });
      category.subCategories.push_back(sub);
    });
    s.confData.push_back(category);
  });
}

void ReadSaveRequest(const RequestDocument& request, DlpOnDemandSettings& s) {
  CarriedValues carry;
  request.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "ScanMode")) {
      XmlReader::GetAttributeByte(node, "ScanType", &s.byScanType);
    } else if (NameIs(name, "ScanPriority")) {
      s.byScanPriority = static_cast<uint8_t>(pagekit::AtoiNode(node));
    } else if (NameIs(name, "ScanPath")) {
      s.scanPaths.clear();
      ForEachEntry(node, [&](xmlNodePtr entry) {
        XmlReader::GetAttributeByte(entry, "ExcludeInclude", &carry.pathFlag);
        s.scanPaths.push_back({carry.pathFlag, pagekit::NodeText(entry)});
      });
    } else if (NameIs(name, "FileTypes")) {
      ForEachEntry(node, [&](xmlNodePtr entry) {
        XmlReader::GetAttributeULong(entry, "ID", &carry.fileId);
        XmlReader::GetAttributeByte(entry, "Status", &carry.fileStatus);
        DlpFileCategory file;
        file.id = carry.fileId;
        file.status = carry.fileStatus;
        s.fileTypes.push_back(file);
      });
    } else if (NameIs(name, "Confdata")) {
      ReadConfData(node, s, carry);
    } else if (NameIs(name, "UsrDict")) {
      XmlReader::GetAttributeByte(node, "MtchWrd", &s.matchWholeWords);
      XmlReader::GetAttributeByte(node, "MtchCase", &s.matchCase);
      ForEachEntry(node, [&](xmlNodePtr entry) {
        XmlReader::GetAttributeULong(entry, "ID", &carry.dictionaryId);
        XmlReader::GetAttributeByte(entry, "Status", &carry.dictionaryStatus);
        DlpDictionary dictionary;
        dictionary.id = carry.dictionaryId;
        dictionary.status = carry.dictionaryStatus;
        s.userDictionaries.push_back(dictionary);
      });
    } else if (NameIs(name, "Exclusions")) {
      s.exclusions.clear();
      ForEachEntry(node, [&](xmlNodePtr entry) {
        s.exclusions.push_back({0, pagekit::NodeText(entry)});
      });
    }
  });
}

}  // namespace

bool CHubDeskCgi::PrintXMLForDlpScanSettings(XmlAnswer& answer) {
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) {
    answer << "<ScanSettings>FALSE</ScanSettings>";
    answer.Flush();
    return false;
  }
  const uint8_t selector =
      static_cast<uint8_t>(pagekit::AtoiNode(request.FirstChild(ChildNodes::kAny)));
  TRACE_DETAIL("Setting type:%d", selector);
  DlpOnDemandSettings* raw = nullptr;
  uint32_t error = 0;
  const uint8_t flag =
      selector == kSelectAlternative ? kDlpAlternativeSettings : kDlpStoredSettings;
  const bool read = GetDLPOnDemandSetting(&raw, flag, &error);
  const DlpSettingsPtr settings(raw);
  if (!read || !settings) {
    TRACE_ERROR("GetDLPOnDemandSetting() Failed..(Error = %u)", error);
    return false;
  }
  const DlpOnDemandSettings& s = *settings;
  answer << "<DlpSettings>";
  answer.Element("ScanPriority", s.byScanPriority);
  answer << "<ScanMode ScanType=\"" << s.byScanType << "\"/>";
  answer << "<ScanPath>";
  for (const DlpPathEntry& path : s.scanPaths)
    answer << "<Path ExcludeInclude=\"" << path.excludeInclude << "\">" << EntityText(path.path)
           << "</Path>";
  answer << "</ScanPath><FileTypes>";
  for (const DlpFileCategory& file : s.fileTypes)
    answer << "<DlpFileCat ID=\"" << file.id << "\" Name =\"" << EntityText(file.name)
           << "\" Status=\"" << file.status << "\"/>";
  answer << "</FileTypes><Confdata>";
  for (const DlpConfCategory& category : s.confData) {
    answer << "<ConfCat ID=\"" << category.id << "\" Name=\"" << EntityText(category.name) << "\">";
    for (const DlpConfSubCategory& sub : category.subCategories) {
      answer << "<ConfSubCat ID=\"" << sub.id << "\" Name=\"" << EntityText(sub.name)
             << "\" Status=\"" << sub.status << "\">";
      for (const DlpCountry& country : sub.countries)
        answer << "<Country ID=\"" << country.id << "\" Name=\"" << EntityText(country.name)
               << "\" Status=\"" << country.status << "\"/>";
      answer << "</ConfSubCat>";
    }
    answer << "</ConfCat>";
  }
  answer << "</Confdata>";
  answer << "<UsrDict MtchWrd=\"" << s.matchWholeWords << "\" MtchCase=\"" << s.matchCase << "\">";
  for (const DlpDictionary& dictionary : s.userDictionaries) {
    answer << "<Dict ID=\"" << dictionary.id << "\" Name=\"" << EntityText(dictionary.name)
           << "\" Status=\"" << dictionary.status << "\" NoOfWords=\"" << dictionary.wordCount
           << "\">";
    answer.Element("Content", EntityText(dictionary.words));
    answer << "</Dict>";
  }
  answer << "</UsrDict><Exclusions>";
  for (const DlpPathEntry& exclusion : s.exclusions)
    answer.Element("Exclusion", EntityText(exclusion.path));
  answer << "</Exclusions></DlpSettings>";
  return true;
}

int CHubDeskCgi::GetDlpScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  if (!PrintXMLForDlpScanSettings(answer)) {
    TRACE_ERROR("PrintXMLForDlpScanSettings() failed.");
    return 0;
  }
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::SaveDlpScanSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) return answer.False("SetXML Failed..");
  DlpOnDemandSettings settings;
  ReadSaveRequest(request, settings);
  uint32_t error = 0;
  if (!SetDLPOnDemandSetting(&settings, kDlpStoredSettings, &error))
    return answer.False(error, "SetDLPOnDemandSetting() Failed..");
  MarkDlpSettingsForUpload();
  TRACE_INFO("End.");
  return answer.True();
}
