// teamrules_common.cpp: the pieces the group library's operations share:
// names and GUIDs, the group record, adding groups and mirroring a
// directory container tree as groups.
#include "services/teamrules_internal.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "platform/utf16.h"
#include "services/teamrules.h"

namespace teamrules::internal {

std::string NewGuid() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

uint32_t CheckGroupName(const char16_t* name, std::string* utf8) {
  if (!name) return store::kErrFailed;
  // Bounded scan: a caller's buffer without a terminator stops here.
  const std::u16string_view view = platform::U16View(name, kGroupNameMax + 1);
  if (view.empty() || view.size() > kGroupNameMax) return store::kErrFailed;
  // Control characters have no place in a name: they break the lines of
  // the report files and the listings that show it.
  for (const char16_t c : view)
    if (c < 0x20 || c == 0x7F) return store::kErrFailed;
  *utf8 = platform::Utf16ToUtf8(view);
  return store::kOk;
}

void CopyNarrow(char* field, size_t size, std::string_view text) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

const char* const kGroupRecordSelect =
    "SELECT g.group_id, g.parent_id, g.name, g.guid, g.policy_id, p.name, "
    "CASE WHEN EXISTS (SELECT 1 FROM console_groups c WHERE c.parent_id = g.group_id) "
    "THEN 1 ELSE 0 END, "
    "CASE WHEN EXISTS (SELECT 1 FROM group_sync s WHERE s.group_id = g.group_id) "
    "THEN 1 ELSE 0 END "
    "FROM console_groups g LEFT JOIN policies p ON p.policy_id = g.policy_id ";

void FillGroupRecord(const store::Stmt& row, SubGroupRecord* record) {
  record->wGroupId = static_cast<uint16_t>(row.Int(0));
  record->wParentGroupId = static_cast<uint16_t>(row.Int(1));  // the root's null parent gives 0
  record->wPolicyId = static_cast<uint16_t>(row.Int(4));
  // Names of up to 259 characters are kept; the record holds 255 of them.
  platform::U16Copy(record->wszGroupName, std::size(record->wszGroupName),
                    platform::Utf8ToUtf16(row.TextView(2)));
  CopyNarrow(record->szGroupGuid, sizeof record->szGroupGuid, row.TextView(3));
  platform::U16Copy(record->wszPolicyName, std::size(record->wszPolicyName),
                    platform::Utf8ToUtf16(row.TextView(5)));
  record->byHasChild = static_cast<uint8_t>(row.Int(6));
  record->bySyncStatus = static_cast<uint8_t>(row.Int(7));
}

uint32_t ReadGroupRecord(int64_t groupId, SubGroupRecord* record) {
  if (!record) return store::kErrFailed;
  store::Connection* db = store::Db();
  if (!db) return store::kErrUnreachable;
  store::Stmt stmt(db, std::string(kGroupRecordSelect) + "WHERE g.group_id = ?1");
  stmt.Bind(1, groupId);
  const int rc = stmt.Step();
  if (rc == store::kDone) return store::kErrNoRecord;
  if (rc != store::kRow) return ErrorOf(rc);
  FillGroupRecord(stmt, record);
  return store::kOk;
}

uint32_t GroupExists(store::Connection* db, int64_t groupId, bool* exists) {
  store::Stmt stmt(db, "SELECT 1 FROM console_groups WHERE group_id = ?1");
  stmt.Bind(1, groupId);
  const int rc = stmt.Step();
  if (rc != store::kRow && rc != store::kDone) return ErrorOf(rc);
  *exists = rc == store::kRow;
  return store::kOk;
}

namespace {

// The next id after the highest ever handed out (or present), or once
// 65535 is reached the lowest free one, so ids are not reused while that
// can be avoided. 0 when every id is taken.
uint32_t NextGroupId(store::Connection* db, uint16_t* id) {
  store::Stmt stmt(db,
                   "SELECT CASE WHEN top < 65535 THEN top + 1 ELSE "
                   "(SELECT MIN(g.group_id + 1) FROM console_groups g WHERE g.group_id < 65535 "
                   "AND NOT EXISTS (SELECT 1 FROM console_groups h "
                   "WHERE h.group_id = g.group_id + 1)) END "
                   "FROM (SELECT MAX(id) AS top FROM ("
                   "SELECT MAX(group_id) AS id FROM console_groups "
                   "UNION ALL SELECT last_group_id FROM group_id_counter) ids) highest");
  const int rc = stmt.Step();
  if (rc != store::kRow) return ErrorOf(rc);
  *id = stmt.IsNull(0) ? 0 : static_cast<uint16_t>(stmt.Int(0));
  return store::kOk;
}

}  // namespace

uint32_t InsertGroup(store::Connection* db, int64_t parentId, const std::string& name,
                     bool fromDirectory, uint16_t* newGroupId) {
  uint16_t id = 0;
  if (const uint32_t e = NextGroupId(db, &id)) return e;
  if (id == 0) return store::kErrFailed;  // all 65535 ids in use
  const std::string guid = NewGuid();
  if (guid.empty()) return store::kErrFailed;
  store::Stmt insert(db,
                     "INSERT INTO console_groups "
                     "(group_id, parent_id, name, guid, policy_id, from_directory, created_at) "
                     "SELECT ?1, group_id, ?3, ?4, policy_id, ?5, ?6 FROM console_groups "
                     "WHERE group_id = ?2");
  insert.Bind(1, int64_t{id}).Bind(2, parentId).Bind(3, name).Bind(4, guid);
  insert.Bind(5, int64_t{fromDirectory ? 1 : 0}).Bind(6, store::Now());
  const int rc = insert.Step();
  if (rc != store::kDone) return ErrorOf(rc);
  if (store::Changes(db) != 1) return store::kErrNoRecord;  // the parent vanished
  store::Stmt mark(db, "UPDATE group_id_counter SET last_group_id = ?1 WHERE last_group_id < ?1");
  mark.Bind(1, int64_t{id});
  if (const int mrc = mark.Step(); mrc != store::kDone) return ErrorOf(mrc);
  *newGroupId = id;
  return store::kOk;
}

uint32_t MirrorContainerTree(store::Connection* db, const ADSyncObject* first, int64_t destId) {
  bool exists = false;
  if (const uint32_t e = GroupExists(db, destId, &exists)) return e;
  if (!exists) return store::kErrNoRecord;
  struct Pending {
    const ADSyncObject* node;
    int64_t parentId;
  };
  std::vector<Pending> stack;
  if (first) stack.push_back({first, destId});
  store::Stmt find(db, "SELECT group_id FROM console_groups WHERE parent_id = ?1 AND name = ?2");
  std::unordered_set<const ADSyncObject*> visited;
  // Depth first with an explicit stack: an imported chain can be as deep as
  // the request is long. A node met twice is a damaged tree that loops.
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    if (!visited.insert(item.node).second || visited.size() > kMaxGroups) return store::kErrFailed;
    const std::string name =
        platform::Utf16ToUtf8(platform::U16View(item.node->wszCommonName, kAdNameChars));
    if (name.empty()) return store::kErrFailed;
    find.Reset();
    find.Bind(1, item.parentId).Bind(2, name);
    int64_t groupId = 0;
    const int rc = find.Step();
    if (rc == store::kRow) {
      groupId = find.Int(0);
    } else if (rc == store::kDone) {
      uint16_t id = 0;
      if (const uint32_t e = InsertGroup(db, item.parentId, name, /*fromDirectory=*/true, &id))
        return e;
      groupId = id;
    } else {
      return ErrorOf(rc);
    }
    // The sibling goes on the stack first, so a node's children come next:
    // groups are made in pre-order.
    if (item.node->pNextSibling) stack.push_back({item.node->pNextSibling, item.parentId});
    if (item.node->pFirstChild) stack.push_back({item.node->pFirstChild, groupId});
  }
  return store::kOk;
}

}  // namespace teamrules::internal
