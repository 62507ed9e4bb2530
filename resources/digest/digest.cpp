// digest.cpp: the report module digest.so that the programs load from the
// console root (common/report_object.h is its interface). It stores server
// events in the console database's server_events table, with the acting
// user the host last named. The console keeps no incident reports, so a
// query answers an empty list.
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

#include <cstdlib>
#include <cstring>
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

// Stores one event; its id in *eventId. False when the database cannot be
// opened or the row cannot be written.
bool StoreEvent(const ServerEvent& event, uint32_t* eventId) {
  char* path = DatabasePath();
  if (!path) return false;
  sqlite3* db = nullptr;
  // Never creates a database: a missing one is a failed write.
  const int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
  free(path);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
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

struct ReportRecordListData {
  uint32_t count;
};

class ReportObject final : public IReportObject {
 public:
  bool QueryReportData(const uint32_t* /*flags*/, const void* filter, uint32_t /*filterSize*/,
                       ReportRecordList** list, uint32_t* error) override {
    if (error) *error = 0;
    if (!filter || !list) return false;
    // No incident reports are kept by this console: an empty list.
    auto* data = static_cast<ReportRecordListData*>(calloc(1, sizeof(ReportRecordListData)));
    if (!data) return false;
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

  bool GetReportRecordText(const ReportRecordList* list, uint32_t index, const char* /*field*/,
                           const char16_t* /*defaultText*/, char16_t* buffer,
                           uint32_t size) override {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    return list && index < GetReportRecordCount(list);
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
