// clientrows_columns.cpp: filling client records from the store's columns
// and the store's calendar-time text, shared by the client-table calls of
// clientrows, ledger and teamrules.
#include "services/clientrows_columns.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/utf16.h"

namespace clientrows::internal {
namespace {

uint32_t U32(const store::Stmt& stmt, int column) {
  return static_cast<uint32_t>(stmt.Int(column));
}
uint16_t U16(const store::Stmt& stmt, int column) {
  return static_cast<uint16_t>(stmt.Int(column));
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), for the day of the week.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

void CopyWide(char16_t* buf, size_t size, std::string_view utf8) {
  if (size == 0) return;
  bool ascii = true;
  for (unsigned char ch : utf8)
    if (ch >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    // Most names are ASCII: widen in place, no conversion buffer.
    const size_t n = utf8.size() < size ? utf8.size() : size - 1;
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(utf8[i]);
    buf[n] = 0;
    return;
  }
  const std::u16string wide = platform::Utf8ToUtf16(utf8);
  size_t n = wide.size() < size ? wide.size() : size - 1;
  // Never leave the high half of a pair at the end of a cut text.
  if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::memcpy(buf, wide.data(), n * sizeof(char16_t));
  buf[n] = 0;
}

void CopyNarrow(char* buf, size_t size, std::string_view text) {
  if (size == 0) return;
  size_t n = text.size() < size ? text.size() : size - 1;
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
}

bool IsStorableCalendar(const SYSTEMTIME& t) {
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 &&
      t.wSecond == 0 && t.wMilliseconds == 0)
    return true;
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= 31 && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

std::string CalendarText(const SYSTEMTIME& t) {
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 &&
      t.wSecond == 0 && t.wMilliseconds == 0)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

SYSTEMTIME ParseCalendarText(std::string_view text) {
  SYSTEMTIME t{};
  if (text.empty()) return t;
  // Seven numbers separated by single non-digits; anything else reads as unknown.
  unsigned values[7] = {};
  size_t i = 0;
  int field = 0;
  for (; field < 7 && i < text.size(); ++field) {
    unsigned value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return SYSTEMTIME{};
    values[field] = value;
    if (i < text.size()) ++i;  // the separator
  }
  if (field < 6) return SYSTEMTIME{};
  for (unsigned value : values)
    if (value > 0xFFFF) return SYSTEMTIME{};
  t.wYear = static_cast<uint16_t>(values[0]);
  t.wMonth = static_cast<uint16_t>(values[1]);
  t.wDay = static_cast<uint16_t>(values[2]);
  t.wHour = static_cast<uint16_t>(values[3]);
  t.wMinute = static_cast<uint16_t>(values[4]);
  t.wSecond = static_cast<uint16_t>(values[5]);
  t.wMilliseconds = static_cast<uint16_t>(values[6]);
  if (!IsStorableCalendar(t)) return SYSTEMTIME{};
  const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  t.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return t;
}

void FillTableRow(const store::Stmt& s, ClientTableRecord& row) {
  CopyNarrow(row.szClientGuid, sizeof row.szClientGuid, s.TextView(kTGuid));
  CopyWide(row.wszComputerName, std::size(row.wszComputerName), s.TextView(kTComputerName));
  CopyWide(row.wszDomain, std::size(row.wszDomain), s.TextView(kTDomainName));
  row.dwDefaultIp = U32(s, kTDefaultIp);
  row.dwInstallFlags = U32(s, kTInstallFlags);
  row.dwStatusFlags = U32(s, kTStatusFlags);
  row.stLastConnected = ParseCalendarText(s.TextView(kTLastConnected));
  row.wGroupId = U16(s, kTGroupId);
  row.dwClientIp = U32(s, kTClientIp);
  CopyNarrow(row.szMacAddress[0], sizeof row.szMacAddress[0], s.TextView(kTMac1));
  CopyNarrow(row.szMacAddress[1], sizeof row.szMacAddress[1], s.TextView(kTMac2));
  CopyNarrow(row.szMacAddress[2], sizeof row.szMacAddress[2], s.TextView(kTMac3));
  row.dwRoamingIp = U32(s, kTRoamingIp);
  row.nOsPlatform = static_cast<int16_t>(s.Int(kTOsPlatform));
  CopyWide(row.wszPlatformName, std::size(row.wszPlatformName), s.TextView(kTPlatformName));
  row.wAvInstalled = U16(s, kTAvInstalled);
  // Names longer than the field are refused when stored; a longer one found
  // here (written by something else) is left out rather than cut, since a
  // cut name would open a different file.
  const std::string_view log = s.TextView(kTInstallerLogName);
  if (log.size() < sizeof row.szInstallerLog)
    CopyNarrow(row.szInstallerLog, sizeof row.szInstallerLog, log);
  CopyWide(row.wszProductName, std::size(row.wszProductName), s.TextView(kTProductName));
  row.wVersionMajor = U16(s, kTVersionMajor);
  row.wVersionMinor = U16(s, kTVersionMinor);
  row.wServicePack = U16(s, kTServicePack);
  row.stInstallDate = ParseCalendarText(s.TextView(kTInstallDate));
  row.stVirusDbDate = ParseCalendarText(s.TextView(kTVirusDbDate));
  row.stLastScanTime = ParseCalendarText(s.TextView(kTLastScanTime));
  row.dwFeatureFlags = U32(s, kTFeatureFlags);
}

void FillListRow(const store::Stmt& s, ClientListRecord& row) {
  CopyNarrow(row.szClientGuid, sizeof row.szClientGuid, s.TextView(kLGuid));
  CopyWide(row.wszComputerName, std::size(row.wszComputerName), s.TextView(kLComputerName));
  CopyWide(row.wszDomain, std::size(row.wszDomain), s.TextView(kLDomainName));
  row.dwDefaultIp = U32(s, kLDefaultIp);
  row.dwInstallFlags = U32(s, kLInstallFlags);
  row.dwStatusFlags = U32(s, kLStatusFlags);
  row.dwClientIp = U32(s, kLClientIp);
  CopyNarrow(row.szMacAddress[0], sizeof row.szMacAddress[0], s.TextView(kLMac1));
  CopyNarrow(row.szMacAddress[1], sizeof row.szMacAddress[1], s.TextView(kLMac2));
  CopyNarrow(row.szMacAddress[2], sizeof row.szMacAddress[2], s.TextView(kLMac3));
  row.byRoaming = static_cast<uint8_t>(s.Int(kLRoaming));
  row.dwRoamingIp = U32(s, kLRoamingIp);
  row.byClientAttribute = static_cast<uint8_t>(s.Int(kLClientAttribute));
  row.nOsPlatform = static_cast<int16_t>(s.Int(kLOsPlatform));
  row.wAvInstalled = U16(s, kLAvInstalled);
  row.wVersionMajor = U16(s, kLVersionMajor);
  row.wVersionMinor = U16(s, kLVersionMinor);
  row.stVirusDbDate = ParseCalendarText(s.TextView(kLVirusDbDate));
  row.stLastScanTime = ParseCalendarText(s.TextView(kLLastScanTime));
}

size_t CountClients(store::Connection* db, int64_t groupId, bool subGroups) {
  store::Stmt count(db, std::string(kSubtreeCte) +
                            "SELECT COUNT(*) FROM subtree s JOIN clients c ON c.group_id = "
                            "s.group_id");
  count.Bind(1, groupId).Bind(2, static_cast<int64_t>(subGroups ? 1 : 0));
  return count.Step() == store::kRow ? static_cast<size_t>(count.Int(0)) : 0;
}

SubtreeRows::SubtreeRows(store::Connection* db, int64_t group, bool subGroups,
                         const std::string& sql, std::vector<int64_t> extra)
    : snapshot_(db), rows_(db, sql), extra_(std::move(extra)) {
  if (!snapshot_.ok() || !rows_.ok()) {
    failure_ = db ? db->ErrorCode() : store::kCantOpen;
    if (failure_ == 0) failure_ = store::kError;
    return;
  }
  store::Stmt groups(
      db, std::string(kSubtreeCte) + "SELECT group_id FROM subtree ORDER BY depth, path, group_id");
  groups.Bind(1, group).Bind(2, static_cast<int64_t>(subGroups ? 1 : 0));
  int rc;
  while ((rc = groups.Step()) == store::kRow) groups_.push_back(groups.Int(0));
  if (rc != store::kDone) failure_ = rc;
}

int SubtreeRows::Step() {
  if (failure_ != 0) return failure_;
  for (;;) {
    if (running_) {
      const int rc = rows_.Step();
      if (rc != store::kDone) return rc;
      running_ = false;
    }
    if (next_ == groups_.size()) return store::kDone;
    rows_.Reset();
    rows_.Bind(1, groups_[next_++]);
    for (size_t i = 0; i < extra_.size(); ++i) rows_.Bind(static_cast<int>(i + 2), extra_[i]);
    running_ = true;
  }
}

namespace {

// Memory blocks start with a header page holding the mapped length; the
// records follow it, page-aligned.
constexpr size_t kHeaderBytes = 4096;

size_t MappedLength(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (kHeaderBytes + bytes + page - 1) / page * page;
}

}  // namespace

void* AllocRecordMemory(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHeaderBytes) return nullptr;
  const size_t length = MappedLength(bytes);
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(base) = length;
  return static_cast<char*>(base) + kHeaderBytes;
}

void* GrowRecordMemory(void* records, size_t oldBytes, size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHeaderBytes) return nullptr;
  void* grown = AllocRecordMemory(bytes);
  if (!grown) return nullptr;
  std::memcpy(grown, records, oldBytes);
  FreeRecordMemory(records);
  return grown;
}

void FreeRecordMemory(void* records) {
  if (!records) return;
  void* base = static_cast<char*>(records) - kHeaderBytes;
  munmap(base, *static_cast<size_t*>(base));
}

}  // namespace clientrows::internal
