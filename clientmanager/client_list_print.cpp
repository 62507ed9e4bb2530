// client_list_print.cpp: the client list literal: one script array of four
// arrays, the rows and three lists of client GUIDs the selection pages mark.
// Every text (database fields, status texts, dates) is an item of the page
// kit's list answer, so no name can end its quoted item or the page's
// script.
#include <ctime>
#include <string>
#include <utility>

#include "clientmanager/client_list.h"
#include "clientmanager/client_texts.h"
#include "common/console_datetime.h"
#include "common/page_answer.h"
#include "common/page_texts.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"

namespace clientlist {
namespace {

using pagekit::ListAnswer;
using pagekit::Utf8;

constexpr int64_t kOldDatabaseHours = 72;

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

class ListPrinter : public ListOutput {
 public:
  ListPrinter(ListKind kind, const std::string& page, ClientTextsUtf8 texts, int dlpConfigured)
      : kind_(kind),
        texts_(std::move(texts)),
        dlpConfigured_(dlpConfigured),
        answer_(pagekit::Delivery::kWholeThenStream),
        // The page decides columns of every row: compared once, not per row.
        roamingPage_(PageIs(page, "selroamc")),
        selectionPage_(PageIs(page, "selclnt")),
        dlpPage_(PageIs(page, "dlpscan")),
        updatePage_(PageIs(page, "update")) {
    answer_ << "[[";
  }

  void AddRow(const ListRow& row) override {
    if (rows_++) answer_ << ",";
    Row(row);
  }

  bool Started() const override { return answer_.HandedOver(); }

  void Finish() override {
    answer_ << "]";
    for (const std::vector<std::string>* guids : {&marked1_, &marked2_, &roaming_}) {
      answer_ << ",[";
      for (size_t i = 0; i < guids->size(); ++i) {
        if (i) answer_ << ",";
        answer_.Item(Utf8((*guids)[i]));
      }
      answer_ << "]";
    }
    answer_ << "]";
    answer_.Flush();
  }

 private:
  // An item and the comma after it.
  template <typename T>
  void Item(const T& value) {
    answer_.Item(value) << ",";
  }

  void Row(const ListRow& row) {
    const ClientListRecord& c = *row.client;
    answer_ << "[";
    Item(Utf8(c.szClientGuid));
    Item(c.wszComputerName);
    Item(c.wszGroupName);
    Item(Utf8(c.szPolicyName));
    Item(c.wszDomain);
    Item(Utf8(ShownClientAddress(c.dwStatusFlags, c.dwClientIp, c.dwDefaultIp, c.dwRoamingIp)));
    std::string_view mac;
    for (const auto& field : c.szMacAddress) {
      mac = Utf8(field).text;
      if (!mac.empty()) break;
    }
    Item(Utf8(mac));
    Item(Utf8(InstallCode(c.dwInstallFlags)));
    Item(static_cast<int32_t>(c.dwStatusFlags));
    Item(Utf8(texts_.Status(c.dwStatusFlags)));
    Item(Utf8(c.wAvInstalled == 1 ? texts_.installed : texts_.notInstalled));
    const std::string version = ShortVersionText(c.wVersionMajor, c.wVersionMinor);
    Item(Utf8(version == "0.00" ? texts_.notApplicable : version));
    const std::string dbDate = FormatListDate(c.stVirusDbDate);
    Item(Utf8(dbDate.empty() ? texts_.notApplicable : dbDate));
    const std::string scanTime = FormatListDateTime(c.stLastScanTime);
    Item(Utf8(scanTime.empty() ? texts_.notApplicable : scanTime));
    Item(OldDatabaseFlag(c.stVirusDbDate, now_));
    PageColumns(c);
    if (kind_ == ListKind::kClients) {
      answer_ << ",";
      answer_.Item(c.byClientAttribute);
    } else {
      Item(static_cast<int32_t>(row.actionStatus));
      if (row.actionStatus != 0) {
        const std::string when = FormatListDateTime(row.actionTime);
        Item(Utf8(when.empty() ? texts_.notApplicable : when));
      } else {
        answer_ << "'',";
      }
      const uint32_t rollback = updatePage_ ? row.rollbackId : 0;
      answer_.Item(static_cast<int32_t>(rollback));
    }
    if (dlpPage_) {
      answer_ << ",";
      answer_.Item(dlpConfigured_);
    }
    answer_ << "]";
  }

  // The selection pages' columns; the plain list has four, the action list two.
  void PageColumns(const ClientListRecord& c) {
    const bool plain = kind_ == ListKind::kClients;
    if (roamingPage_) {
      const bool roaming = c.byRoaming & kClientRoamingBit;
      if (roaming) roaming_.push_back(Guid(c));
      Item(Utf8(roaming ? "1" : "0"));
      if (plain)
        answer_ << "'','',''";
      else
        answer_ << "'',";
    } else if (selectionPage_) {
      const bool first = c.dwStatusFlags & ClientStatusFlags::kSelectionMark1;
      const bool second = c.dwStatusFlags & ClientStatusFlags::kSelectionMark2;
      if (first) marked1_.push_back(Guid(c));
      if (second) marked2_.push_back(Guid(c));
      Item(Utf8(first ? "1" : "0"));
      Item(Utf8(second ? "1" : "0"));
      if (plain) answer_ << "'',''";
    } else if (plain) {
      answer_ << "'','','',''";
    } else {
      answer_ << "'','',";
    }
  }

  static std::string Guid(const ClientListRecord& c) {
    return std::string(Utf8(c.szClientGuid).text);
  }

  ListKind kind_;
  time_t now_ = time(nullptr);
  ClientTextsUtf8 texts_;
  int dlpConfigured_;
  size_t rows_ = 0;
  ListAnswer answer_;
  bool roamingPage_, selectionPage_, dlpPage_, updatePage_;
  std::vector<std::string> marked1_, marked2_, roaming_;
};

}  // namespace

std::unique_ptr<ListOutput> ListOutput::Open(ListKind kind, const std::string& page,
                                             int dlpConfigured) {
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) return nullptr;
  return std::make_unique<ListPrinter>(kind, page, ToUtf8(LoadClientTexts(*strings)),
                                       dlpConfigured);
}

}  // namespace clientlist
