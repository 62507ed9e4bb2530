// digest.cpp: the report module digest.so that the programs load from the
// console root (common/report_object.h is its interface). It stores server
// events in the console database's server_events table, with the acting
// user the host last named, and answers queries for a client's virus
// incidents from the virus_incidents table, newest first.
//
// The module links no SQLite: its sqlite3_* calls bind, when it is loaded,
// to the SQLite of the host process (exported by the statically linked CGI
// programs, or the libsqlite3.so of a dynamically linked host). A second
// SQLite in the process would not see the host's POSIX locks on the database
// file, and closing its descriptor would drop them. It links no shared C++
// library either (libstdc++ and libgcc are linked in and kept local), so a
// host with its own static copy loads nothing more.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/report_object.h"
#include "services/hostpaths.h"

#define DIGEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr size_t kUserChars = 260;

// Set through SetReportActingUser; empty when the host named nobody.
char16_t g_actingUser[kUserChars];

size_t BoundedLength(const char16_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return n;
}

// The console database: data/console.db beside this module, which lies in
// the console root. The result is malloc'ed; null when unknown.
char* DatabasePath() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&DatabasePath), &info) || !info.dli_fname) return nullptr;
  const char* slash = strrchr(info.dli_fname, '/');
  const size_t dirLength = slash ? static_cast<size_t>(slash - info.dli_fname) + 1 : 0;
  const size_t fileLength = strlen(hostpaths::kDatabaseFile);
  char* path = static_cast<char*>(malloc(dirLength + fileLength + 1));
  if (!path) return nullptr;
  memcpy(path, info.dli_fname, dirLength);
  memcpy(path + dirLength, hostpaths::kDatabaseFile, fileLength + 1);
  return path;
}

// Opens the console database for reading and writing; null when it cannot
// be opened. Never creates one.
sqlite3* OpenDatabase() {
  char* path = DatabasePath();
  if (!path) return nullptr;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
  free(path);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// Stores one event; its id in *eventId. False when the database cannot be
// opened or the row cannot be written.
bool StoreEvent(const ServerEvent& event, uint32_t* eventId) {
  sqlite3* db = OpenDatabase();
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db,
                               "INSERT INTO server_events (event_time, event_kind, message, "
                               "acting_user) VALUES (?1, ?2, ?3, ?4)",
                               -1, &stmt, nullptr) == SQLITE_OK;
  if (ok) {
    const size_t messageLength = BoundedLength(event.message, kServerEventMessageChars);
    const size_t userLength = BoundedLength(g_actingUser, kUserChars);
    sqlite3_bind_int64(stmt, 1, event.time);
    sqlite3_bind_int64(stmt, 2, event.kind);
    sqlite3_bind_text16(stmt, 3, event.message, static_cast<int>(messageLength * 2),
                        SQLITE_TRANSIENT);
    if (userLength > 0)
      sqlite3_bind_text16(stmt, 4, g_actingUser, static_cast<int>(userLength * 2),
                          SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(stmt, 4);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (ok && eventId) *eventId = static_cast<uint32_t>(sqlite3_last_insert_rowid(db));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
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
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

// The newest incidents of `guid`, at most `limit` (0: all), into a new list.
// False with *error kReportErrDatabaseUnreachable or kReportErrBadQuery.
bool QueryIncidents(const char16_t* guid, uint32_t limit, ReportRecordListData** out,
                    uint32_t* error) {
  sqlite3* db = OpenDatabase();
  if (!db) {
    *error = kReportErrDatabaseUnreachable;
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT incident_time, virus_name FROM virus_incidents "
                              "WHERE client_guid = ?1 ORDER BY incident_time DESC, "
                              "incident_id DESC",
                              -1, &stmt, nullptr);
  uint32_t capacity = 1, count = 0;
  auto* list = static_cast<ReportRecordListData*>(calloc(1, sizeof(ReportRecordListData)));
  if (rc == SQLITE_OK && list) {
    sqlite3_bind_text16(stmt, 1, guid,
                        static_cast<int>(BoundedLength(guid, kReportFilterGuidChars) * 2),
                        SQLITE_TRANSIENT);
    while ((limit == 0 || count < limit) && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (count == capacity) {
        const size_t bytes = offsetof(ReportRecordListData, records) +
                             sizeof(IncidentRecord) * static_cast<size_t>(capacity) * 2;
        auto* grown = static_cast<ReportRecordListData*>(realloc(list, bytes));
        if (!grown) {
          rc = SQLITE_NOMEM;
          break;
        }
        list = grown;
        capacity *= 2;
      }
      IncidentRecord& record = list->records[count];
      memset(&record, 0, sizeof record);
      FormatIncidentDate(sqlite3_column_int64(stmt, 0), record.date);
      const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 1));
      const size_t nameLength = static_cast<size_t>(sqlite3_column_bytes16(stmt, 1)) / 2;
      if (name) CopyBounded(name, nameLength, record.virusName, kVirusNameChars);
      list->count = ++count;
    }
    if (rc == SQLITE_ROW) rc = SQLITE_DONE;  // stopped at the limit
  } else if (!list) {
    rc = SQLITE_NOMEM;
  }
  const bool ok = rc == SQLITE_DONE;
  if (!ok) {
    // A database without the table (an older schema) holds no incidents the
    // module can read: a bad query, not an unreachable database.
    *error = IsUnreachable(rc) ? kReportErrDatabaseUnreachable : kReportErrBadQuery;
    free(list);
    list = nullptr;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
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
