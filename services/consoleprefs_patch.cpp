// consoleprefs_patch.cpp: the patch scan-now settings (table patch_scan_now)
// and the patch-management servers (table patch_servers): the two listings
// the pages read, and adding and removing servers for importers.
#include "services/consoleprefs.h"

#include <cstdlib>
#include <cstring>

#include "services/audit.h"
#include "services/store/store.h"

namespace {

// Reads column `column` of every server into a fresh array of Record, in the
// order the servers were added. One query; a stored record of another size
// is handed out zero-filled rather than overrun or cut short of the array.
template <typename List, typename Record>
bool ListServers(const char* column, List** list, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!list) return service::SetError(error, store::kErrFailed);
  *list = nullptr;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, std::string("SELECT ") + column + " FROM patch_servers ORDER BY server_id");
  auto* out = static_cast<List*>(std::calloc(1, sizeof(List)));
  if (!out) return service::SetError(error, store::kErrFailed);
  uint32_t capacity = 0;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    if (out->dwCount == capacity) {
      const uint32_t grown = capacity ? capacity * 2 : 4;
      void* bigger = std::realloc(out->pServers, sizeof(Record) * grown);
      if (!bigger) {
        std::free(out->pServers);
        std::free(out);
        return service::SetError(error, store::kErrFailed);
      }
      out->pServers = static_cast<Record*>(bigger);
      capacity = grown;
    }
    Record& record = out->pServers[out->dwCount++];
    std::memset(&record, 0, sizeof record);
    if (static_cast<size_t>(stmt.Bytes(0)) == sizeof record)
      std::memcpy(&record, stmt.Blob(0), sizeof record);
  }
  if (rc != store::kDone) {
    std::free(out->pServers);
    std::free(out);
    return service::SetError(error, store::ErrorForCode(rc));
  }
  *list = out;
  return true;
}

template <typename List>
void FreeList(List* list) {
  if (!list) return;
  std::free(list->pServers);
  std::free(list);
}

}  // namespace

bool GetPatchScanNowSettings(PatchScanNowSettings* settings, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!settings) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT scan_mode, scan_priority FROM patch_scan_now WHERE settings_id = 1");
  const int rc = stmt.Step();
  if (rc == store::kDone) {
    settings->byScanMode = kDefaultPatchScanMode;
    settings->byScanPriority = kDefaultPatchScanPriority;
    return true;
  }
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  settings->byScanMode = static_cast<uint8_t>(stmt.Int(0));
  settings->byScanPriority = static_cast<uint8_t>(stmt.Int(1));
  return true;
}

namespace {

bool WritePatchScanNow(audit::Change& change, const PatchScanNowSettings* settings,
                       uint32_t* error) {
  if (!settings) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt old(db, "SELECT scan_mode, scan_priority FROM patch_scan_now WHERE settings_id = 1");
  if (const int orc = old.Step(); orc == store::kRow)
    change.before.Add("scan_mode", old.Int(0)).Add("scan_priority", old.Int(1));
  else if (orc != store::kDone)
    return service::SetError(error, store::ErrorForCode(orc));
  change.after.Add("scan_mode", int64_t{settings->byScanMode})
      .Add("scan_priority", int64_t{settings->byScanPriority});
  store::Stmt del(db, "DELETE FROM patch_scan_now WHERE settings_id = 1");
  store::Stmt insert(db,
                     "INSERT INTO patch_scan_now (settings_id, scan_mode, scan_priority, "
                     "updated_at) VALUES (1, ?1, ?2, ?3)");
  insert.Bind(1, settings->byScanMode).Bind(2, settings->byScanPriority).Bind(3, store::Now());
  int rc = del.Step();
  if (rc == store::kDone) rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

}  // namespace

bool SetPatchScanNowSettings(const PatchScanNowSettings* settings, uint32_t* error) {
  service::SetError(error, store::kOk);
  audit::Change change("SetPatchScanNowSettings");
  return audit::Run(change, error,
                    [&](uint32_t* slot) { return WritePatchScanNow(change, settings, slot); });
}

bool GetAllPMServerSettings(PMServerSettingsList** list, uint32_t* error) {
  return ListServers<PMServerSettingsList, PMServerSettings>("settings", list, error);
}

void FreeAllPMServerSettings(PMServerSettingsList* list) {
  FreeList(list);
}

bool GetAdmnPatchMgmtServers(PatchMgmtServerList** list, uint32_t* error) {
  return ListServers<PatchMgmtServerList, PatchMgmtServerRecord>("summary", list, error);
}

void FreeAdmnPatchMgmtServers(PatchMgmtServerList* list) {
  FreeList(list);
}

namespace consoleprefs {

bool AddPMServer(const PMServerSettings& settings, const PatchMgmtServerRecord& record,
                 int64_t* serverId, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt insert(db,
                     "INSERT INTO patch_servers (record_format, settings, summary, added_at) "
                     "VALUES (?1, ?2, ?3, ?4)");
  insert.Bind(1, static_cast<int64_t>(kRecordFormat))
      .BindBlob(2, &settings, sizeof settings)
      .BindBlob(3, &record, sizeof record)
      .Bind(4, store::Now());
  const int rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (serverId) *serverId = store::LastInsertId(db);
  return true;
}

bool RemovePMServer(int64_t serverId, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt del(db, "DELETE FROM patch_servers WHERE server_id = ?1");
  del.Bind(1, serverId);
  const int rc = del.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (store::Changes(db) == 0) return service::SetError(error, store::kErrNothingToDo);
  return true;
}

bool GetAllPMServers(std::vector<PMServerData>& servers, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  servers.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT server_id, settings, summary FROM patch_servers ORDER BY server_id");
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    PMServerData server;
    server.serverId = stmt.Int(0);
    if (stmt.Bytes(1) > 0)
      server.settings.assign(static_cast<const char*>(stmt.Blob(1)), stmt.Bytes(1));
    if (stmt.Bytes(2) > 0)
      server.summary.assign(static_cast<const char*>(stmt.Blob(2)), stmt.Bytes(2));
    servers.push_back(std::move(server));
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  return true;
}

bool PutPMServer(const PMServerData& server, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (server.settings.size() != sizeof(PMServerSettings) ||
      server.summary.size() != sizeof(PatchMgmtServerRecord))
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt del(db, "DELETE FROM patch_servers WHERE server_id = ?1");
  del.Bind(1, server.serverId);
  store::Stmt insert(db,
                     "INSERT INTO patch_servers (server_id, record_format, settings, summary, "
                     "added_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.Bind(1, server.serverId)
      .Bind(2, static_cast<int64_t>(kRecordFormat))
      .BindBlob(3, server.settings.data(), server.settings.size())
      .BindBlob(4, server.summary.data(), server.summary.size())
      .Bind(5, store::Now());
  int rc = del.Step();
  if (rc == store::kDone) rc = insert.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool GetStoredPatchScanNow(PatchScanNowSettings& settings, bool* stored, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (stored) *stored = false;
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT COUNT(*) FROM patch_scan_now WHERE settings_id = 1");
  const int rc = stmt.Step();
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  if (stored) *stored = stmt.Int(0) > 0;
  return GetPatchScanNowSettings(&settings, error);
}

}  // namespace consoleprefs
