// consoleprefs_records.cpp: the numbered settings records (table
// admin_setting_records) behind OpenACAdminSettings, ReadACAdminSettingRecord,
// WriteACAdminSettingRecord and CloseACAdminSettings.
#include "services/consoleprefs.h"

#include <cstring>
#include <new>

#include "services/audit.h"
#include "services/store/store.h"

// A handle only marks that the store was reachable when it was opened; each
// read and write runs on its own, so nothing is held between calls.
struct ACAdminSettings {};

namespace {

// The arguments both calls check; the connection to use, or null with *error
// set.
store::Connection* Check(ACAdminSettings* handle, uint32_t size, const void* buffer, uint32_t* error) {
  if (!handle || !buffer || size == 0 || size > kMaxSettingRecordSize) {
    service::SetError(error, store::kErrFailed);
    return nullptr;
  }
  // The process's connection may have been replaced since Open (tests,
  // consolectl); the current one is the one to use.
  store::Connection* db = store::Db();
  if (!db) service::SetError(error, store::kErrUnreachable);
  return db;
}

}  // namespace

bool OpenACAdminSettings(ACAdminSettings** handle, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!handle) return service::SetError(error, store::kErrFailed);
  *handle = nullptr;
  if (!store::Db()) return service::SetError(error, store::kErrUnreachable);
  *handle = new (std::nothrow) ACAdminSettings;
  if (!*handle) return service::SetError(error, store::kErrFailed);
  return true;
}

bool ReadACAdminSettingRecord(ACAdminSettings* handle, uint32_t section, uint32_t recordId,
                              uint32_t variant, uint32_t size, void* buffer, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  store::Connection* db = Check(handle, size, buffer, error);
  if (!db) return false;
  store::Stmt stmt(db,
                   "SELECT record FROM admin_setting_records "
                   "WHERE section = ?1 AND record_id = ?2 AND variant = ?3");
  stmt.Bind(1, static_cast<int64_t>(section))
      .Bind(2, static_cast<int64_t>(recordId))
      .Bind(3, static_cast<int64_t>(variant));
  const int rc = stmt.Step();
  if (rc == store::kDone) return service::SetError(error, store::kErrNoRecord);
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  if (static_cast<uint32_t>(stmt.Bytes(0)) != size)
    return service::SetError(error, store::kErrFailed);
  std::memcpy(buffer, stmt.Blob(0), size);
  return true;
}

namespace {

bool WriteRecord(audit::Change& change, ACAdminSettings* handle, uint32_t section,
                 uint32_t recordId, uint32_t variant, uint32_t size, const void* buffer,
                 uint32_t* error) {
  store::Connection* db = Check(handle, size, buffer, error);
  if (!db) return false;
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt old(db,
                  "SELECT record FROM admin_setting_records "
                  "WHERE section = ?1 AND record_id = ?2 AND variant = ?3");
  old.Bind(1, static_cast<int64_t>(section))
      .Bind(2, static_cast<int64_t>(recordId))
      .Bind(3, static_cast<int64_t>(variant));
  std::string oldBytes;
  if (const int orc = old.Step(); orc == store::kRow && old.Bytes(0) > 0)
    oldBytes.assign(static_cast<const char*>(old.Blob(0)), static_cast<size_t>(old.Bytes(0)));
  else if (orc != store::kRow && orc != store::kDone)
    return service::SetError(error, store::ErrorForCode(orc));
  store::Stmt update(db,
                     "UPDATE admin_setting_records SET record = ?4, updated_at = ?5 "
                     "WHERE section = ?1 AND record_id = ?2 AND variant = ?3");
  update.Bind(1, static_cast<int64_t>(section))
      .Bind(2, static_cast<int64_t>(recordId))
      .Bind(3, static_cast<int64_t>(variant))
      .BindBlob(4, buffer, size)
      .Bind(5, store::Now());
  int rc = update.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (store::Changes(db) == 0) {
    store::Stmt insert(db,
                       "INSERT INTO admin_setting_records (section, record_id, variant, record, "
                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, static_cast<int64_t>(section))
        .Bind(2, static_cast<int64_t>(recordId))
        .Bind(3, static_cast<int64_t>(variant))
        .BindBlob(4, buffer, size)
        .Bind(5, store::Now());
    rc = insert.Step();
    if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  }
  change.after.AddBytesDiff("record", oldBytes,
                            std::string_view(static_cast<const char*>(buffer), size));
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

}  // namespace

bool WriteACAdminSettingRecord(ACAdminSettings* handle, uint32_t section, uint32_t recordId,
                               uint32_t variant, uint32_t size, const void* buffer,
                               uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  audit::Change change("WriteACAdminSettingRecord");
  change.targets.Add("section", int64_t{section})
      .Add("record", int64_t{recordId})
      .Add("variant", int64_t{variant});
  const bool ok = WriteRecord(change, handle, section, recordId, variant, size, buffer, error);
  change.Result(ok ? store::kOk : *error);
  return ok;
}

bool CloseACAdminSettings(ACAdminSettings* handle) {
  delete handle;
  return true;
}
