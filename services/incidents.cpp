// incidents.cpp: storing and reading the clients' virus incidents.
#include "services/incidents.h"

#include "platform/utf16.h"
#include "services/store/store.h"

namespace incidents {
namespace {

constexpr size_t kGuidMaxChars = 39;

bool IsGood(const VirusIncident& incident) {
  const std::string& guid = incident.clientGuid;
  const std::string& name = incident.virusName;
  if (guid.empty() || guid.size() > kGuidMaxChars || guid.find('\0') != std::string::npos)
    return false;
  return !name.empty() && name.find('\0') == std::string::npos &&
         platform::Utf8ToUtf16(name).size() <= kVirusNameMaxChars;
}

}  // namespace

bool PutIncidents(const std::vector<VirusIncident>& list, uint32_t* error) {
  service::SetError(error, store::kOk);
  for (const VirusIncident& incident : list)
    if (!IsGood(incident)) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Transaction tx(db);
  if (!tx.ok()) return service::SetError(error, store::ErrorForDb(db));
  // Delete, then insert: plain SQL for "replace the row of this key".
  store::Stmt remove(db,
                     "DELETE FROM virus_incidents WHERE client_guid = ?1 AND incident_time = ?2 "
                     "AND virus_name = ?3");
  store::Stmt insert(db,
                     "INSERT INTO virus_incidents (client_guid, incident_time, virus_name) "
                     "VALUES (?1, ?2, ?3)");
  if (!remove.ok() || !insert.ok()) return service::SetError(error, store::ErrorForDb(db));
  for (const VirusIncident& incident : list) {
    for (store::Stmt* stmt : {&remove, &insert}) {
      stmt->Reset();
      stmt->Bind(1, incident.clientGuid).Bind(2, incident.time).Bind(3, incident.virusName);
      if (const int rc = stmt->Step(); rc != store::kDone)
        return service::SetError(error, store::ErrorForCode(rc));
    }
  }
  if (!tx.Commit()) return service::SetError(error, store::ErrorForDb(db));
  return true;
}

bool GetAllIncidents(std::vector<VirusIncident>& list, uint32_t* error) {
  service::SetError(error, store::kOk);
  list.clear();
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT client_guid, incident_time, virus_name FROM virus_incidents "
                   "ORDER BY client_guid, incident_time, virus_name");
  if (!stmt.ok()) return service::SetError(error, store::ErrorForDb(db));
  int rc;
  while ((rc = stmt.Step()) == store::kRow)
    list.push_back({stmt.Text(0), stmt.Int(1), stmt.Text(2)});
  if (rc != store::kDone) {
    list.clear();
    return service::SetError(error, store::ErrorForCode(rc));
  }
  return true;
}

}  // namespace incidents
