// directory_exclusions.cpp: the directory exclusion list (names, addresses
// and address ranges that a sync leaves out): showing it and replacing it.
// The page sends the list as "type^value" items separated by ";", a range
// as "first-last".
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/directory_fields.h"
#include "deployment/fieldkit_cgi.h"
#include "services/teamrules.h"

using pagekit::ChildNodes;
using pagekit::XmlAnswer;

namespace {

// Exclusion items one list may hold.
constexpr size_t kMaxItems = 10000;

// Copies narrow text into a fixed field; false when it does not fit.
template <size_t N>
bool CopyNarrowStrict(std::string_view text, char (&field)[N]) {
  std::memset(field, 0, N);
  if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, text.data(), text.size());
  return true;
}

// One "type^value" item; false for an item without a type, an unknown
// type, an empty value, or a value that does not fit its field.
bool ReadItem(std::string_view item, AdExclusionRecord& record) {
  std::memset(&record, 0, sizeof record);
  const size_t caret = item.find('^');
  const std::string_view type = item.substr(0, caret);
  const std::string_view value =
      caret == std::string_view::npos ? std::string_view() : item.substr(caret + 1);
  if (value.empty()) return false;
  if (type == "0") {
    record.byType = AdExclusionType::kName;
    return directorypages::ReadStrict(value, record.wszName);
  }
  if (type == "1") {
    record.byType = AdExclusionType::kAddress;
    // The address keeps to the first 260 bytes of the field.
    char address[260];
    if (!CopyNarrowStrict(value, address)) return false;
    std::memcpy(record.szAddress, address, sizeof address);
    return true;
  }
  if (type == "2") {
    record.byType = AdExclusionType::kAddressRange;
    const size_t dash = value.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == value.size()) return false;
    char first[260];
    if (!CopyNarrowStrict(value.substr(0, dash), first)) return false;
    std::memcpy(record.szAddress, first, sizeof first);
    return CopyNarrowStrict(value.substr(dash + 1), record.szRangeEnd);
  }
  return false;
}

}  // namespace

int CFieldKitCgi::ShowActDirExclusionPage() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  std::vector<AdExclusionRecord>* list = nullptr;
  uint8_t hasRecords = 0;
  uint32_t error = 0;
  const bool ok = ReadAdExclusionRecords(&list, &hasRecords, &error);
  const teamrules::AdExclusions records(list);
  if (!ok && error != service::kErrNothingToDo) {
    TRACE_ERROR("ReadAdExclusionRecords failed: error(%u).", error);
    answer << "<Exclusion totalChild='0'></Exclusion>";
    return 0;
  }
  if (!records) {
    answer << "<Exclusion totalChild='0' />";
    return 1;
  }
  answer << "<Exclusion totalChild='" << records->size() << "'>";
  for (const AdExclusionRecord& record : *records) {
    switch (record.byType) {
      case AdExclusionType::kName:
        answer << "<ExcludedItem exType='0'>" << record.wszName << "</ExcludedItem>";
        break;
      case AdExclusionType::kAddress:
        answer << "<ExcludedItem exType='1'>" << pagekit::Utf8(record.szAddress)
               << "</ExcludedItem>";
        break;
      case AdExclusionType::kAddressRange:
        answer << "<ExcludedItem exType='2'>" << pagekit::Utf8(record.szAddress) << "-"
               << pagekit::Utf8(record.szRangeEnd) << "</ExcludedItem>";
        break;
      default:
        break;
    }
  }
  answer << "</Exclusion>";
  return 1;
}

int CFieldKitCgi::SaveActDirExcludeList() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  pagekit::RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) return answer.False("No exclusion list.");
  const std::string text = pagekit::NodeText(request.FirstChild(ChildNodes::kAny));
  std::vector<AdExclusionRecord> records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view item(text.data() + start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    if (records.size() == kMaxItems) return answer.False("Too many exclusion items.");
    AdExclusionRecord record;
    if (!ReadItem(item, record)) return answer.False("An exclusion item cannot be read.");
    records.push_back(record);
  }
  uint32_t error = 0;
  if (!WriteAdExclusionRecords(records, &error))
    return answer.False(error, "WriteAdExclusionRecords failed.");
  return answer.True();
}
