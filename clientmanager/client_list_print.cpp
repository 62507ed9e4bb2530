// client_list_print.cpp: the client list literal: one script array of four
// arrays, the rows and three lists of client GUIDs the selection pages mark.
// Every text from the database passes EscapeListText, so no name can end
// its quoted item or the page's script.
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "clientmanager/client_list.h"
#include "clientmanager/client_texts.h"
#include "common/console_datetime.h"
#include "common/list_datetime.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"

namespace clientlist {
namespace {

constexpr size_t kListTextBytes = 260;
constexpr int64_t kOldDatabaseHours = 72;

// Plain ASCII needs no escaping: the common case takes no conversion.
bool IsPlainAscii(char16_t c) {
  return c >= 0x20 && c < 0x7F && c != u'\\' && c != u'\'' && c != u'"' && c != u'<';
}

std::string ListText(std::u16string_view text) {
  bool plain = text.size() < kListTextBytes;
  for (char16_t c : text) plain = plain && IsPlainAscii(c);
  if (plain) return std::string(text.begin(), text.end());
  const std::u16string terminated(text);
  char escaped[kListTextBytes] = {};
  EscapeListText(terminated.c_str(), escaped, sizeof escaped);
  return escaped;
}

template <size_t N>
std::string ListText(const char16_t (&field)[N]) {
  return ListText(platform::U16View(field, N));
}

// Narrow database fields (GUID, policy name, MAC address), bounded by their field.
template <size_t N>
std::string ListText(const char (&field)[N]) {
  size_t n = 0;
  bool plain = true;
  for (; n < N && field[n]; ++n)
    plain = plain && IsPlainAscii(static_cast<unsigned char>(field[n]));
  if (plain) return std::string(field, n);
  return ListText(platform::Utf8ToUtf16(std::string_view(field, n)));
}

const char* InstallCode(uint32_t flags) {
  if (flags & ClientInstallFlags::kNotSelectable) return "4";
  const bool av = flags & ClientInstallFlags::kAvInstalled;
  const bool second = flags & ClientInstallFlags::kSecondMark;
  if (av && second) return "3";
  if (av) return "1";
  if (second) return "2";
  return " ";
}

// Seconds since the epoch of a calendar time read as local time. timegm and
// localtime_r rather than mktime: mktime looks at the time zone file again on
// every call, and this runs once per row.
time_t LocalToEpoch(const SYSTEMTIME& date) {
  tm fields = {};
  fields.tm_year = date.wYear - 1900;
  fields.tm_mon = date.wMonth - 1;
  fields.tm_mday = date.wDay;
  fields.tm_hour = date.wHour;
  fields.tm_min = date.wMinute;
  fields.tm_sec = date.wSecond;
  const time_t asUtc = timegm(&fields);
  tm local;
  if (asUtc == static_cast<time_t>(-1) || !localtime_r(&asUtc, &local)) return asUtc;
  time_t t = asUtc - local.tm_gmtoff;
  // Across a daylight-saving change the offset at t itself is the right one.
  if (localtime_r(&t, &local)) t = asUtc - local.tm_gmtoff;
  return t;
}

// 1 when more than 72 whole hours lie between the virus database date
// (local time) and now. A date that is not a calendar date counts as 0.
int OldDatabaseFlag(const SYSTEMTIME& date, time_t now) {
  if (!IsValidSystemTime(date) || date.wMonth == 0 || date.wDay == 0) return 0;
  const int64_t hours = (static_cast<int64_t>(now) - LocalToEpoch(date)) / 3600;
  return hours > kOldDatabaseHours ? 1 : 0;
}

void Item(std::string& out, const std::string& text) {
  out += '\'';
  out += text;
  out += "',";
}

class ListPrinter : public ListOutput {
 public:
  ListPrinter(ListKind kind, const std::string& page, ClientTextsUtf8 texts, int dlpConfigured)
      : kind_(kind), page_(page), texts_(std::move(texts)), dlpConfigured_(dlpConfigured) {
    out_ = "[[";
  }

  void AddRow(const ListRow& row) override {
    if (rows_++) out_ += ',';
    Row(row, out_);
  }

  void Finish() override {
    out_ += ']';
    for (const std::vector<std::string>* guids : {&marked1_, &marked2_, &roaming_}) {
      out_ += ",[";
      for (size_t i = 0; i < guids->size(); ++i) {
        if (i) out_ += ',';
        out_ += '\'' + (*guids)[i] + '\'';
      }
      out_ += ']';
    }
    out_ += ']';
    fwrite(out_.data(), 1, out_.size(), stdout);
  }

 private:
  void Row(const ListRow& row, std::string& out) {
    const ClientListRecord& c = *row.client;
    const std::string guid = ListText(c.szClientGuid);
    out += '[';
    Item(out, guid);
    Item(out, ListText(c.wszComputerName));
    Item(out, ListText(c.wszGroupName));
    Item(out, ListText(c.szPolicyName));
    Item(out, ListText(c.wszDomain));
    Item(out, ShownClientAddress(c.dwStatusFlags, c.dwClientIp, c.dwDefaultIp, c.dwRoamingIp));
    std::string mac;
    for (const auto& field : c.szMacAddress) {
      mac = ListText(field);
      if (!mac.empty()) break;
    }
    Item(out, mac);
    Item(out, InstallCode(c.dwInstallFlags));
    Item(out, std::to_string(static_cast<int32_t>(c.dwStatusFlags)));
    Item(out, texts_.Status(c.dwStatusFlags));
    Item(out, c.wAvInstalled == 1 ? texts_.installed : texts_.notInstalled);
    char version[32];
    snprintf(version, sizeof version, "%d.%02d", c.wVersionMajor, c.wVersionMinor);
    Item(out, std::string(version) == "0.00" ? texts_.notApplicable : version);
    const std::string dbDate = FormatListDate(c.stVirusDbDate);
    Item(out, dbDate.empty() ? texts_.notApplicable : dbDate);
    const std::string scanTime = FormatListDateTime(c.stLastScanTime);
    Item(out, scanTime.empty() ? texts_.notApplicable : scanTime);
    Item(out, std::to_string(OldDatabaseFlag(c.stVirusDbDate, now_)));
    PageColumns(c, guid, out);
    if (kind_ == ListKind::kClients) {
      out += ",'" + std::to_string(c.byClientAttribute) + "'";
    } else {
      Item(out, std::to_string(static_cast<int32_t>(row.actionStatus)));
      if (row.actionStatus != 0) {
        const std::string when = FormatListDateTime(row.actionTime);
        Item(out, when.empty() ? texts_.notApplicable : when);
      } else {
        out += "'',";
      }
      const uint32_t rollback = PageIs(page_, "update") ? row.rollbackId : 0;
      out += "'" + std::to_string(static_cast<int32_t>(rollback)) + "'";
    }
    if (PageIs(page_, "dlpscan")) out += ",'" + std::to_string(dlpConfigured_) + "'";
    out += ']';
  }

  // The selection pages' columns; the plain list has four, the action list two.
  void PageColumns(const ClientListRecord& c, const std::string& guid, std::string& out) {
    const bool plain = kind_ == ListKind::kClients;
    if (PageIs(page_, "selroamc")) {
      const bool roaming = c.byRoaming & kClientRoamingBit;
      if (roaming) roaming_.push_back(guid);
      Item(out, roaming ? "1" : "0");
      out += plain ? "'','',''" : "'',";
    } else if (PageIs(page_, "selclnt")) {
      const bool first = c.dwStatusFlags & ClientStatusFlags::kSelectionMark1;
      const bool second = c.dwStatusFlags & ClientStatusFlags::kSelectionMark2;
      if (first) marked1_.push_back(guid);
      if (second) marked2_.push_back(guid);
      Item(out, first ? "1" : "0");
      Item(out, second ? "1" : "0");
      if (plain) out += "'',''";
    } else {
      out += plain ? "'','','',''" : "'','',";
    }
  }

  ListKind kind_;
  time_t now_ = time(nullptr);
  std::string page_;
  ClientTextsUtf8 texts_;
  int dlpConfigured_;
  size_t rows_ = 0;
  std::string out_;
  std::vector<std::string> marked1_, marked2_, roaming_;
};

}  // namespace

std::unique_ptr<ListOutput> ListOutput::Open(ListKind kind, const std::string& page,
                                             int dlpConfigured) {
  char16_t root[260] = {};
  if (!GetAdmnConRootDir(root, 260)) {
    TRACE_ERROR("GetAdmnConRootDir() Failed.");
    return nullptr;
  }
  std::u16string path;
  const UiStrings strings = LoadUistringsFromRoot(root, &path);
  if (!strings) {
    TRACE_ERROR("Load Library failed. Path:(%s), Error code:(%lu).",
                platform::Utf16ToUtf8(path).c_str(), static_cast<unsigned long>(errno));
    return nullptr;
  }
  return std::make_unique<ListPrinter>(kind, page, ToUtf8(LoadClientTexts(*strings)),
                                       dlpConfigured);
}

}  // namespace clientlist
