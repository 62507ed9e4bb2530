// downloads.cpp: the client list and client status list downloads
// ("DownloadClientListInCsvFile", "DownloadClientStatusListInCsvFile"): the
// clients of a group as tab-separated UTF-16 rows after the byte-order mark
// that the header step wrote. Rows are streamed from the database as they
// are read (teamrules::VisitClientsForGroupOrPolicyEx): the whole table of a
// 100,000-client console as one array would be 830 MB.
#include <cstring>
#include <string>

#include "clientmanager/client_texts.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/download_answer.h"
#include "common/page_texts.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"
#include "services/teamrules.h"

namespace {

using pagekit::DownloadAnswer;

// Columns 1 to 5 of both downloads, then 6 to 12 of the status list.
constexpr UiText kListColumns[] = {
    {3067, "IDS_COMPUTER_NAME"}, {3068, "IDS_GROUP"},      {3069, "IDS_POLICY"},
    {3070, "IDS_DOMAIN"},        {3071, "IDS_IP_ADDRESS"},
};
constexpr UiText kStatusColumns[] = {
    {3096, "IDS_MAC_ADDRESS"},     {3072, "IDS_STATUS"},        {3073, "IDS_INSTALLATION_STATUS"},
    {3074, "IDS_PRODUCT_VERSION"}, {3075, "IDS_VIRUS_DB_DATE"}, {3076, "IDS_LAST_SCAN_DATE"},
    {3093, "IDS_LAST_CONN_ON"},
};

struct DownloadRequest {
  uint32_t groupId = 0;  // 0: the root of the group tree
  uint8_t showSubGroups = 0;
};

// False when the document cannot be parsed or its root has no child element.
bool ReadDownloadRequest(const std::string& xml, DownloadRequest& request) {
  pagekit::RequestDocument document;
  if (!document.Open(xml, pagekit::ChildNodes::kElements)) return false;
  document.ForEachChild(pagekit::ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (pagekit::NameIs(name, "GroupID"))
      request.groupId = static_cast<uint32_t>(pagekit::AtoiNode(node));
    else if (pagekit::NameIs(name, "ShowSubgroup"))
      request.showSubGroups = static_cast<uint8_t>(pagekit::AtoiNode(node));
  });
  uint16_t group = 0;
  if (!pagekit::ReadObjectId(static_cast<int32_t>(request.groupId), &group)) return false;
  if (request.groupId == 0) request.showSubGroups = 1;
  return true;
}

template <size_t N>
void HeaderRow(const platform::StringTable& strings, const UiText (&columns)[N], bool last,
               DownloadAnswer& rows) {
  for (size_t i = 0; i < N; ++i) {
    const std::u16string text = LoadUiText(strings, columns[i]);
    if (last && i + 1 == N)
      rows.LastCell(text);
    else
      rows.Cell(text);
  }
}

template <size_t N>
std::u16string_view Field(const char16_t (&field)[N]) {
  return platform::U16View(field, N);
}

std::string AddressOf(const ClientTableRecord& c) {
  return ShownClientAddress(c.dwStatusFlags, c.dwClientIp, c.dwDefaultIp, c.dwRoamingIp);
}

// Columns 1 to 5: computer, group, policy, domain, address.
void CommonCells(const ClientTableRecordEx& row, bool last, DownloadAnswer& rows) {
  rows.Cell(Field(row.client.wszComputerName));
  rows.Cell(Field(row.wszGroupName));
  rows.Cell(Field(row.wszPolicyName));
  rows.Cell(Field(row.client.wszDomain));
  if (last)
    rows.LastCellUtf8(AddressOf(row.client));
  else
    rows.CellUtf8(AddressOf(row.client));
}

bool IsNever(const SYSTEMTIME& time) {
  return time.wYear == 0 && time.wMonth == 0 && time.wDay == 0;
}

std::u16string DateText(const SYSTEMTIME& time) {
  return PageDate(time, DateCheck::kFormatterOnly);
}

std::u16string DateTimeText(const SYSTEMTIME& time, std::u16string_view separator) {
  return PageDateTime(time, separator, DateCheck::kFormatterOnly);
}

// One row of the status list, 12 cells.
bool WriteClientStatusListToCSVFile(const ClientTableRecordEx* row, const ClientTexts* texts,
                                    DownloadAnswer& rows) {
  if (!row || !texts) {
    TRACE_ERROR("NULL input parameters specified.");
    return false;
  }
  const ClientTableRecord& c = row->client;
  CommonCells(*row, /*last=*/false, rows);
  rows.CellUtf8(
      std::string(c.szMacAddress[0], strnlen(c.szMacAddress[0], sizeof c.szMacAddress[0])));
  rows.Cell(texts->Status(c.dwStatusFlags));
  rows.Cell(c.wAvInstalled == 1 ? texts->installed : texts->notInstalled);
  if (c.wVersionMajor == 0 && c.wVersionMinor == 0)
    rows.Cell(texts->notApplicable);
  else
    rows.CellUtf8(ShortVersionText(c.wVersionMajor, c.wVersionMinor));
  rows.Cell(IsNever(c.stVirusDbDate) ? texts->notApplicable : DateText(c.stVirusDbDate));
  rows.Cell(IsNever(c.stLastScanTime) ? texts->notApplicable
                                      : DateTimeText(c.stLastScanTime, u" "));
  rows.LastCell(IsNever(c.stLastConnected) ? texts->notApplicable
                                           : DateTimeText(c.stLastConnected, u""));
  return true;
}

}  // namespace

int CHubDeskCgi::DownloadClientListInCsvFile() {
  TRACE_INFO("Start..");
  DownloadRequest request;
  if (!ReadDownloadRequest(requestXml_, request)) {
    TRACE_ERROR("Invalid request document.");
    return 0;
  }
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) return 0;
  DownloadAnswer rows;
  // The header row goes out with the first client or, for a group without
  // clients, at the end: a list that cannot be read leaves the file empty.
  bool headerWritten = false;
  uint32_t error = 0;
  const bool listed = teamrules::VisitClientsForGroupOrPolicyEx(
      0, request.groupId, request.showSubGroups,
      [&](const ClientTableRecordEx& row) {
        if (!headerWritten) HeaderRow(*strings, kListColumns, /*last=*/true, rows);
        headerWritten = true;
        CommonCells(row, /*last=*/true, rows);
        return true;
      },
      &error);
  if (!listed) return rows.Fail(error, "GetClientsForGroupOrPolicyEx() failed.");
  if (!headerWritten) HeaderRow(*strings, kListColumns, /*last=*/true, rows);
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::DownloadClientStatusListInCsvFile() {
  TRACE_INFO("Start..");
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) return 0;
  DownloadAnswer rows;
  HeaderRow(*strings, kListColumns, /*last=*/false, rows);
  HeaderRow(*strings, kStatusColumns, /*last=*/true, rows);
  rows.Flush();
  DownloadRequest request;
  if (!ReadDownloadRequest(requestXml_, request)) {
    TRACE_ERROR("Invalid request document.");
    return 0;
  }
  const ClientTexts texts = LoadClientTexts(*strings);
  uint32_t error = 0;
  const bool listed = teamrules::VisitClientsForGroupOrPolicyEx(
      0, request.groupId, request.showSubGroups,
      [&](const ClientTableRecordEx& row) {
        if (!WriteClientStatusListToCSVFile(&row, &texts, rows))
          TRACE_ERROR("WriteClientStatusListToCSVFile() failed.");
        return true;
      },
      &error);
  if (!listed) return rows.Fail(error, "GetClientsForGroupOrPolicyEx() failed.");
  TRACE_INFO("End.");
  return 1;
}
