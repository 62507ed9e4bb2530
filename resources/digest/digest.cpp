// digest.cpp: the report module digest.so that the programs load from the
// console root (common/report_object.h is its interface). It stores server
// events in the console database's server_events table, with the acting
// user the host last named, and answers queries for a client's virus
// incidents from the virus_incidents table, newest first.
//
// The module opens no database of its own: its console_store_* calls
// (services/store/module_api.h) bind, when it is loaded, to the host
// program's store and run on the host's connection, whichever backend the
// console uses. A second connection in the process would wait for the
// host's own write lock, and a second SQLite would not see the host's POSIX
// locks on the database file. It links no shared C++ library either
// (libstdc++ and libgcc are linked in and kept local), so a host with its
// own static copy loads nothing more.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/report_object.h"
#include "services/store/module_api.h"
#include "services/store/store.h"

#define DIGEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kUserChars = 260;
constexpr int kStoreRow = store::kRow;
constexpr int kStoreDone = store::kDone;

// Set through SetReportActingUser; empty when the host named nobody.
char16_t g_actingUser[kUserChars];

size_t BoundedLength(const char16_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return n;
}

// UTF-16 text[0..length) as UTF-8 into out (room for 3 bytes a unit); an
// unpaired surrogate becomes U+FFFD. The bytes written.
size_t ToUtf8(const char16_t* text, size_t length, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | c >> 6);
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | c >> 12);
      out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | c >> 18);
      out[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return n;
}

// UTF-8 text[0..size) as UTF-16 into out (at most outSize - 1 units,
// never ending on half a pair), terminated; invalid bytes become U+FFFD.
void FromUtf8(const char* text, size_t size, char16_t* out, size_t outSize) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  for (size_t i = 0; i < size;) {
    uint32_t c = p[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    ++i;
    if (extra < 0) {
      c = 0xFFFD;
    } else if (extra > 0) {
      c &= 0x3F >> extra;
      int k = 0;
      for (; k < extra && i < size && (p[i] & 0xC0) == 0x80; ++k, ++i) c = c << 6 | (p[i] & 0x3F);
      if (k < extra || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    }
    const size_t units = c >= 0x10000 ? 2 : 1;
    if (n + units > outSize - 1) break;
    if (units == 2) {
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = 0;
}

// Stores one event; its id in *eventId. False when the database cannot be
// opened or the row cannot be written.
bool StoreEvent(const ServerEvent& event, uint32_t* eventId) {
  ConsoleStoreStmt* stmt = console_store_prepare(
      "INSERT INTO server_events (event_time, event_kind, message, acting_user) "
      "VALUES (?1, ?2, ?3, ?4)",
      nullptr);
  if (!stmt) return false;
  char message[kServerEventMessageChars * 3];
  char user[kUserChars * 3];
  console_store_bind_int(stmt, 1, event.time);
  console_store_bind_int(stmt, 2, event.kind);
  console_store_bind_text(
      stmt, 3, message,
      ToUtf8(event.message, BoundedLength(event.message, kServerEventMessageChars), message));
  const size_t userLength = BoundedLength(g_actingUser, kUserChars);
  if (userLength > 0)
    console_store_bind_text(stmt, 4, user, ToUtf8(g_actingUser, userLength, user));
  else
    console_store_bind_null(stmt, 4);
  const bool ok = console_store_step(stmt) == kStoreDone;
  console_store_finalize(stmt);
  if (ok && eventId) *eventId = static_cast<uint32_t>(console_store_last_insert_id());
  return ok;
}

// Characters of a record's texts, terminator included.
constexpr size_t kDateChars = 64;
constexpr size_t kVirusNameChars = 260;

struct IncidentRecord {
  char16_t date[kDateChars];            // kReportFieldIncidentDate
  char16_t virusName[kVirusNameChars];  // kReportFieldVirusName
};

struct ReportRecordListData {
  uint32_t count;
  IncidentRecord records[1];  // `count` of them (at least room for one)
};

// Copies at most size - 1 units of text[0..length) into out, terminated,
// never ending on the first half of a surrogate pair.
void CopyBounded(const char16_t* text, size_t length, char16_t* out, size_t size) {
  size_t n = length < size - 1 ? length : size - 1;
  if (n > 0 && n < length && (text[n - 1] & 0xFC00) == 0xD800) --n;
  if (n) memcpy(out, text, n * sizeof(char16_t));
  out[n] = 0;
}

// The displayable local date and time, then the stored seconds in
// parentheses (report_object.h, kReportFieldIncidentDate).
void FormatIncidentDate(int64_t seconds, char16_t* out) {
  char text[kDateChars] = {};
  const time_t t = static_cast<time_t>(seconds);
  tm local;
  if (localtime_r(&t, &local))
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d(%" PRId64 ")", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, seconds);
  else
    snprintf(text, sizeof text, "(%" PRId64 ")", seconds);
  size_t i = 0;
  for (; text[i] && i + 1 < kDateChars; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

bool IsUnreachable(int rc) {
  switch (rc & 0xFF) {
    case store::kCantOpen:
    case store::kNotADb:
    case store::kIoErr:
    case store::kCorrupt:
    case store::kBusy:
    case store::kLocked:
    case store::kNoMem:
      return true;
    default:
      return false;
  }
}

// The newest incidents of `guid`, at most `limit` (0: all), into a new list.
// False with *error kReportErrDatabaseUnreachable or kReportErrBadQuery.
bool QueryIncidents(const char16_t* guid, uint32_t limit, ReportRecordListData** out,
                    uint32_t* error) {
  int rc = 0;
  ConsoleStoreStmt* stmt = console_store_prepare(
      "SELECT incident_time, virus_name FROM virus_incidents WHERE client_guid = ?1 "
      "ORDER BY incident_time DESC, incident_id DESC",
      &rc);
  uint32_t capacity = 1, count = 0;
  auto* list = static_cast<ReportRecordListData*>(calloc(1, sizeof(ReportRecordListData)));
  if (stmt && list) {
    char guidText[kReportFilterGuidChars * 3];
    console_store_bind_text(stmt, 1, guidText,
                            ToUtf8(guid, BoundedLength(guid, kReportFilterGuidChars), guidText));
    while ((limit == 0 || count < limit) && (rc = console_store_step(stmt)) == kStoreRow) {
      if (count == capacity) {
        const size_t bytes = offsetof(ReportRecordListData, records) +
                             sizeof(IncidentRecord) * static_cast<size_t>(capacity) * 2;
        auto* grown = static_cast<ReportRecordListData*>(realloc(list, bytes));
        if (!grown) {
          rc = store::kNoMem;
          break;
        }
        list = grown;
        capacity *= 2;
      }
      IncidentRecord& record = list->records[count];
      memset(&record, 0, sizeof record);
      FormatIncidentDate(console_store_column_int(stmt, 0), record.date);
      size_t nameSize = 0;
      const char* name = console_store_column_text(stmt, 1, &nameSize);
      if (name) FromUtf8(name, nameSize, record.virusName, kVirusNameChars);
      list->count = ++count;
    }
    if (rc == kStoreRow) rc = kStoreDone;  // stopped at the limit
  } else if (!list) {
    rc = store::kNoMem;
  }
  const bool ok = rc == kStoreDone;
  if (!ok) {
    // A database without the table (an older schema) holds no incidents the
    // module can read: a bad query, not an unreachable database.
    *error = IsUnreachable(rc) ? kReportErrDatabaseUnreachable : kReportErrBadQuery;
    free(list);
    list = nullptr;
  }
  if (stmt) console_store_finalize(stmt);
  *out = list;
  return ok;
}

class ReportObject final : public IReportObject {
 public:
  bool QueryReportData(const uint32_t* flags, const void* filter, uint32_t filterSize,
                       ReportRecordList** list, uint32_t* error) override {
    uint32_t ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    if (!list) return false;
    *list = nullptr;
    if (!flags || !filter || filterSize != sizeof(ReportFilter)) {
      *error = kReportErrBadQuery;
      return false;
    }
    ReportFilter query;
    memcpy(&query, filter, sizeof query);
    if (query.reportKind != kReportKindVirusIncidents ||
        flags[kReportQueryKindFlag] != kReportKindVirusIncidents) {
      *error = kReportErrBadQuery;
      return false;
    }
    query.clientGuid[kReportFilterGuidChars - 1] = 0;
    ReportRecordListData* data = nullptr;
    if (!QueryIncidents(query.clientGuid, flags[kReportQueryLimitFlag], &data, error)) return false;
    *list = reinterpret_cast<ReportRecordList*>(data);
    return true;
  }

  void FreeReportData(ReportRecordList* list) override { free(list); }

  bool AddReportDataValues(uint32_t recordType, const void* record, uint32_t* value) override {
    if (recordType != kReportTypeServerEvent || !record) return false;
    uint32_t eventId = 0;
    if (!StoreEvent(*static_cast<const ServerEvent*>(record), &eventId)) return false;
    if (value) *value = eventId;
    return true;
  }

  uint32_t GetReportRecordCount(const ReportRecordList* list) override {
    return list ? reinterpret_cast<const ReportRecordListData*>(list)->count : 0;
  }

  bool GetReportRecordText(const ReportRecordList* list, uint32_t index, const char* field,
                           const char16_t* defaultText, char16_t* buffer, uint32_t size) override {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    if (!list || index >= GetReportRecordCount(list)) return false;
    const IncidentRecord& record =
        reinterpret_cast<const ReportRecordListData*>(list)->records[index];
    const char16_t* text = defaultText ? defaultText : u"";
    if (field && strcmp(field, kReportFieldIncidentDate) == 0)
      text = record.date;
    else if (field && strcmp(field, kReportFieldVirusName) == 0)
      text = record.virusName;
    CopyBounded(text, BoundedLength(text, SIZE_MAX), buffer, size);
    return true;
  }
};

}  // namespace

DIGEST_EXPORT bool CreateReportObject(uint32_t version, IReportObject** object) {
  if (!object) return false;
  *object = nullptr;
  if (version != kReportObjectVersion) return false;
  void* memory = malloc(sizeof(ReportObject));
  if (!memory) return false;
  *object = new (memory) ReportObject();
  return true;
}

DIGEST_EXPORT bool FreeReportObject(uint32_t version, IReportObject* object) {
  if (version != kReportObjectVersion || !object) return false;
  auto* report = static_cast<ReportObject*>(object);
  report->~ReportObject();
  free(report);
  return true;
}

DIGEST_EXPORT bool SetReportActingUser(const char16_t* userName) {
  size_t n = userName ? BoundedLength(userName, kUserChars - 1) : 0;
  if (n > 0 && n == kUserChars - 1 && (userName[n - 1] & 0xFC00) == 0xD800) --n;
  if (n) memcpy(g_actingUser, userName, n * sizeof(char16_t));
  g_actingUser[n] = 0;
  return true;
}
