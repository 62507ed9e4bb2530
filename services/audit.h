// audit.h: the audit trail. Every change a service library makes on behalf
// of someone is one row of audit_trail, written in the same transaction as
// the change, just before it commits: so the change and its row are both in
// the database or neither is. A change that fails leaves a row marked failed
// with its reason, written in a transaction of its own after the change's
// was rolled back, and after any transaction open around it (an import's)
// has ended: the failed row stays even when that one rolls back too.
//
// Who and where: the user is the acting user (acting_user.h) unless the
// origin names one (consolectl acts as the local account); the address and
// the command come from the origin the program sets once: the CGI framework
// from REMOTE_ADDR and `req`, consolectl from its command line.
//
// Secrets never reach a row: a field whose name says it holds one
// (IsSecretField) is written as "(redacted)", whatever its value.
#pragma once

#include "services/store/store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audit {

struct PendingRow;

// Sets who acts and from where for the rest of the process. An empty `user`
// means the acting user of the session.
void SetOrigin(std::string address, std::string command, std::string user = {});
// The command the origin names (empty when none was set).
const std::string& OriginCommand();

// Whether a field of that name holds a secret: passwords, keys, secrets,
// access codes (matched on the name, case-insensitively).
bool IsSecretField(std::string_view name);

// A JSON object built field by field: texts escaped (invalid UTF-8 becomes
// U+FFFD), long texts cut, secret fields redacted.
class Fields {
 public:
  Fields& Add(std::string_view name, int64_t value);
  Fields& Add(std::string_view name, std::string_view text);
  Fields& Add(std::string_view name, const char* text) {
    return Add(name, std::string_view(text ? text : ""));
  }
  Fields& Add(std::string_view name, const std::u16string& text);
  // A list of texts; at most kMaxListItems are kept, and `name`_count says
  // how many there were.
  Fields& Add(std::string_view name, const std::vector<std::string>& texts);
  Fields& AddNull(std::string_view name);
  // The differing byte ranges of two versions of a binary record, as
  // {"size_before","size_after","changes":[{"at","before","after"}...]} with
  // hexadecimal bytes; at most kMaxByteRanges ranges of kMaxRangeBytes each.
  Fields& AddBytesDiff(std::string_view name, std::string_view before, std::string_view after);
  bool empty() const { return text_.empty(); }
  // "{...}" ("{}" when nothing was added).
  std::string Json() const;

  static constexpr size_t kMaxTextBytes = 1024;
  static constexpr size_t kMaxListItems = 1000;
  static constexpr size_t kMaxByteRanges = 32;
  static constexpr size_t kMaxRangeBytes = 64;

 private:
  void Key(std::string_view name);
  std::string text_;  // the members, comma-separated, without braces
};

// One change of one service call. Name the targets when the call starts,
// the values before and after once they are known; then Write() inside the
// change's transaction right before its Commit(), and hand the call's result
// to Result() after the transaction is over:
//
//   audit::Change change("RenameGroup");
//   change.targets.Add("group", groupId);
//   return SetError(error, change.Result(Rename(change, groupId, name)));
class Change {
 public:
  explicit Change(std::string_view operation) : operation_(operation) {}
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  Fields targets;
  Fields before;
  Fields after;

  // Writes the row, outcome "ok", through `db` (inside the open
  // transaction). kOk, or the service error of the failed insert: the caller
  // then returns it and the change rolls back with its row.
  uint32_t Write(store::Connection* db);
  // Returns `error`. A failure (any non-zero number) is recorded as a failed
  // row with `reason` (or the text of the number) in a transaction of its
  // own, once every transaction open around the call has ended.
  uint32_t Result(uint32_t error, std::string_view reason = {});

 private:
  PendingRow Take(bool ok, std::string_view reason) const;
  std::string operation_;
};

// One row of the trail as stored; before and after are empty when the row
// has none.
struct Row {
  int64_t id = 0;
  int64_t time = 0;  // seconds since 1970 UTC
  std::string user, address, command, operation;
  std::string targets, before, after;  // JSON objects
  bool ok = true;
  std::string reason;  // of a failed change
};

struct Filter {
  std::optional<int64_t> since;     // rows at or after this time
  std::optional<std::string> user;  // rows of this user only
};

// Hands every row that passes `filter` to `visit`, oldest first, one at a
// time (the trail is never held whole); `visit` returns false to stop.
// Error 3 when the database cannot be reached, 2 when reading fails.
bool VisitRows(const Filter& filter, const std::function<bool(const Row&)>& visit, uint32_t* error);

// Runs `body(error)`, a service call that reports through its error
// out-argument (never null inside), and records its failure through
// change.Result. Returns what `body` returned.
template <typename Body>
bool Run(Change& change, uint32_t* error, Body&& body) {
  uint32_t ignored = 0;
  uint32_t* slot = error ? error : &ignored;
  const bool ok = body(slot);
  change.Result(ok ? 0 : (*slot ? *slot : 2));
  return ok;
}

}  // namespace audit
