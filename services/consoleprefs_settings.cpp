// consoleprefs_settings.cpp: the administrator settings by setting type
// (table admin_settings): reading, replacing and releasing one record, and
// the raw access of importers and exporters.
#include "services/consoleprefs.h"

#include <cstdlib>
#include <cstring>

#include "services/audit.h"
#include "services/store/store.h"

namespace {

// Replaces the record of `settingType`; the size has been checked.
bool WriteSetting(audit::Change& change, uint32_t settingType, const void* bytes, size_t size,
                  uint32_t origin, uint32_t* error) {
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  store::Stmt old(db, "SELECT record FROM admin_settings WHERE setting_type = ?1");
  old.Bind(1, static_cast<int64_t>(settingType));
  std::string oldBytes;
  if (const int rc = old.Step(); rc == store::kRow && old.Bytes(0) > 0)
    oldBytes.assign(static_cast<const char*>(old.Blob(0)), static_cast<size_t>(old.Bytes(0)));
  else if (rc != store::kRow && rc != store::kDone)
    return service::SetError(error, store::ErrorForCode(rc));
  // Update, else insert: plain SQL rather than an upsert clause.
  store::Stmt update(db,
                     "UPDATE admin_settings SET record_format = ?2, record = ?3, origin = ?4, "
                     "updated_at = ?5 WHERE setting_type = ?1");
  update.Bind(1, static_cast<int64_t>(settingType))
      .Bind(2, static_cast<int64_t>(consoleprefs::kRecordFormat))
      .BindBlob(3, bytes, size)
      .Bind(4, static_cast<int64_t>(origin))
      .Bind(5, store::Now());
  int rc = update.Step();
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  if (store::Changes(db) == 0) {
    store::Stmt insert(db,
                       "INSERT INTO admin_settings (setting_type, record_format, record, origin, "
                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, static_cast<int64_t>(settingType))
        .Bind(2, static_cast<int64_t>(consoleprefs::kRecordFormat))
        .BindBlob(3, bytes, size)
        .Bind(4, static_cast<int64_t>(origin))
        .Bind(5, store::Now());
    rc = insert.Step();
    if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  }
  change.after.AddBytesDiff("record", oldBytes,
                            std::string_view(static_cast<const char*>(bytes), size));
  if (const uint32_t e = change.Write(db)) return service::SetError(error, e);
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

// WriteSetting with its audit row; `error` is never null.
bool StoreSetting(const char* operation, uint32_t settingType, const void* bytes, size_t size,
                  uint32_t origin, uint32_t* error) {
  audit::Change change(operation);
  change.targets.Add("setting_type", int64_t{settingType});
  const bool ok = WriteSetting(change, settingType, bytes, size, origin, error);
  change.Result(ok ? store::kOk : *error);
  return ok;
}

}  // namespace

namespace consoleprefs {

size_t SettingSize(uint32_t settingType) {
  switch (settingType) {
    case kSettingClientInstall:
      return sizeof(ClientInstallSettings);
    case kSettingOnDemandScan:
    case kSettingOnDemandScanAlt:
      return sizeof(OnDemandScanSettings);
    case kSettingTuneup:
      return sizeof(TuneupFlags);
    case kSettingAppControl:
      return sizeof(AppControlOptions);
    case kSettingVulnScan:
      return sizeof(VulnScanOptions);
    case kSettingRwRemoval:
      return sizeof(RwRemovalType);
    default:
      return 0;
  }
}

bool PutRawSetting(uint32_t settingType, std::string_view bytes, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  const size_t size = SettingSize(settingType);
  if (size == 0 || bytes.size() != size) return service::SetError(error, store::kErrFailed);
  return StoreSetting("PutRawSetting", settingType, bytes.data(), size, /*origin=*/0, error);
}

bool GetAllRawSettings(std::vector<RawSetting>& settings, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  settings.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT setting_type, record_format, record FROM admin_settings "
                   "ORDER BY setting_type");
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    RawSetting setting;
    setting.settingType = static_cast<uint32_t>(stmt.Int(0));
    setting.recordFormat = static_cast<uint32_t>(stmt.Int(1));
    const int bytes = stmt.Bytes(2);
    if (bytes > 0) setting.bytes.assign(static_cast<const char*>(stmt.Blob(2)), bytes);
    settings.push_back(std::move(setting));
  }
  if (rc != store::kDone) {
    settings.clear();
    return service::SetError(error, store::ErrorForCode(rc));
  }
  return true;
}

}  // namespace consoleprefs

bool GetACAdminSetting(uint32_t settingType, uint32_t instance, uint32_t reserved, void** record,
                       uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  if (!record) return service::SetError(error, store::kErrFailed);
  *record = nullptr;
  const size_t size = consoleprefs::SettingSize(settingType);
  if (size == 0 || instance != 0 || reserved != 0)
    return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db, "SELECT record_format, record FROM admin_settings WHERE setting_type = ?1");
  stmt.Bind(1, static_cast<int64_t>(settingType));
  const int rc = stmt.Step();
  if (rc == store::kDone) return service::SetError(error, store::kErrNoRecord);
  if (rc != store::kRow) return service::SetError(error, store::ErrorForCode(rc));
  // A record of another size or format would be read past its end or
  // misread; it is refused rather than guessed at.
  if (stmt.Int(0) != consoleprefs::kRecordFormat || static_cast<size_t>(stmt.Bytes(1)) != size)
    return service::SetError(error, store::kErrFailed);
  void* copy = std::malloc(size);
  if (!copy) return service::SetError(error, store::kErrFailed);
  std::memcpy(copy, stmt.Blob(1), size);
  *record = copy;
  return true;
}

bool SetACAdminSetting(uint32_t settingType, uint32_t instance, const void* record, uint32_t origin,
                       uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  const size_t size = consoleprefs::SettingSize(settingType);
  if (!record || size == 0 || instance != 0) return service::SetError(error, store::kErrFailed);
  return StoreSetting("SetACAdminSetting", settingType, record, size, origin, error);
}

bool FreeACAdminSetting(uint32_t /*settingType*/, uint32_t /*instance*/, void* record,
                        uint32_t* error) {
  service::SetError(error, store::kOk);
  std::free(record);
  return true;
}
