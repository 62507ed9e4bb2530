// audit.cpp: audit rows, their JSON fields and the process's origin.
#include "services/audit.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/service_errors.h"
#include "services/store/store.h"

namespace audit {
namespace {

struct Origin {
  std::string address;
  std::string command;
  std::string user;
};

Origin& TheOrigin() {
  static Origin origin;
  return origin;
}

constexpr char kRedacted[] = "(redacted)";

// `text` as valid UTF-8, cut to `limit` bytes without splitting a character.
std::string CleanText(std::string_view text, size_t limit) {
  std::string clean = platform::Utf16ToUtf8(platform::Utf8ToUtf16(text));
  if (clean.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
    clean += "...";
  }
  return clean;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : CleanText(text, Fields::kMaxTextBytes)) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) return true;
  return false;
}

}  // namespace

void SetOrigin(std::string address, std::string command, std::string user) {
  Origin& origin = TheOrigin();
  origin.address = CleanText(address, 64);
  origin.command = CleanText(command, 128);
  origin.user = CleanText(user, 256);
}

const std::string& OriginCommand() {
  return TheOrigin().command;
}

bool IsSecretField(std::string_view name) {
  for (std::string_view part : {"password", "passwd", "secret", "key", "access_code", "token"})
    if (ContainsNoCase(name, part)) return true;
  return false;
}

// --- Fields ---

void Fields::Key(std::string_view name) {
  if (!text_.empty()) text_ += ',';
  AppendJsonString(text_, name);
  text_ += ':';
}

Fields& Fields::Add(std::string_view name, int64_t value) {
  Key(name);
  if (IsSecretField(name))
    AppendJsonString(text_, kRedacted);
  else
    text_ += std::to_string(value);
  return *this;
}

Fields& Fields::Add(std::string_view name, std::string_view text) {
  Key(name);
  AppendJsonString(text_, IsSecretField(name) ? std::string_view(kRedacted) : text);
  return *this;
}

Fields& Fields::Add(std::string_view name, const std::u16string& text) {
  return Add(name, std::string_view(platform::Utf16ToUtf8(text)));
}

Fields& Fields::Add(std::string_view name, const std::vector<std::string>& texts) {
  if (IsSecretField(name)) return Add(name, std::string_view(kRedacted));
  Key(name);
  text_ += '[';
  const size_t kept = std::min(texts.size(), kMaxListItems);
  for (size_t i = 0; i < kept; ++i) {
    if (i) text_ += ',';
    AppendJsonString(text_, texts[i]);
  }
  text_ += ']';
  if (kept < texts.size()) Add(std::string(name) + "_count", static_cast<int64_t>(texts.size()));
  return *this;
}

Fields& Fields::AddNull(std::string_view name) {
  Key(name);
  text_ += "null";
  return *this;
}

Fields& Fields::AddBytesDiff(std::string_view name, std::string_view before,
                             std::string_view after) {
  if (IsSecretField(name)) return Add(name, std::string_view(kRedacted));
  Key(name);
  text_ += "{\"size_before\":" + std::to_string(before.size()) +
           ",\"size_after\":" + std::to_string(after.size()) + ",\"changes\":[";
  const size_t common = std::max(before.size(), after.size());
  size_t ranges = 0, i = 0;
  bool more = false;
  while (i < common) {
    auto same = [&](size_t at) {
      return at < before.size() && at < after.size() && before[at] == after[at];
    };
    if (same(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < common && !same(end) && end - i < kMaxRangeBytes) ++end;
    if (ranges == kMaxByteRanges) {
      more = true;
      break;
    }
    if (ranges++) text_ += ',';
    auto part = [&](std::string_view bytes) {
      return i < bytes.size() ? bytes.substr(i, std::min(end, bytes.size()) - i)
                              : std::string_view();
    };
    text_ += "{\"at\":" + std::to_string(i) + ",\"before\":\"" + Hex(part(before)) +
             "\",\"after\":\"" + Hex(part(after)) + "\"}";
    i = end;
  }
  text_ += ']';
  if (more) text_ += ",\"more\":true";
  text_ += '}';
  return *this;
}

std::string Fields::Json() const {
  return "{" + text_ + "}";
}

// --- Change ---

// A row as it will be stored, taken whole so that it can be written after
// the change (and its fields) are gone.
struct PendingRow {
  int64_t time = 0;
  std::string user, address, command, operation;
  std::string targets, before, after;  // empty: NULL
  bool ok = true;
  std::string reason;
};

uint32_t InsertRow(store::Connection* db, const PendingRow& row) {
  store::Stmt insert(db,
                     "INSERT INTO audit_trail (audit_time, user_name, source_addr, command, "
                     "operation, targets, before_value, after_value, outcome, reason) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.Bind(1, row.time)
      .Bind(2, std::string_view(row.user))
      .Bind(3, row.address)
      .Bind(4, row.command)
      .Bind(5, row.operation)
      .Bind(6, row.targets);
  const auto bindOrNull = [&insert](int at, const std::string& text) {
    if (text.empty())
      insert.BindNull(at);
    else
      insert.Bind(at, text);
  };
  bindOrNull(7, row.before);
  bindOrNull(8, row.after);
  insert.Bind(9, std::string_view(row.ok ? "ok" : "failed"));
  if (row.ok)
    insert.BindNull(10);
  else
    insert.Bind(10, row.reason);
  const int rc = insert.Step();
  return rc == store::kDone ? service::kOk : store::ErrorForCode(rc);
}

PendingRow Change::Take(bool ok, std::string_view reason) const {
  const Origin& origin = TheOrigin();
  PendingRow row;
  row.time = store::Now();
  row.user = CleanText(origin.user.empty() ? actinguser::NameUtf8() : origin.user, 256);
  row.address = origin.address;
  row.command = origin.command;
  row.operation = operation_;
  row.targets = targets.Json();
  if (!before.empty()) row.before = before.Json();
  if (!after.empty()) row.after = after.Json();
  row.ok = ok;
  if (!ok) row.reason = CleanText(reason, 512);
  return row;
}

uint32_t Change::Write(store::Connection* db) {
  if (!db) return service::kErrUnreachable;
  return InsertRow(db, Take(/*ok=*/true, {}));
}

uint32_t Change::Result(uint32_t error, std::string_view reason) {
  if (error == service::kOk) return error;
  store::Connection* db = store::Db();
  if (!db) return error;  // nowhere to record it
  std::string text(reason);
  if (text.empty()) text = "error " + std::to_string(error) + ": " + ServiceErrorText(error);
  // The change's own transaction is over (rolled back), but a caller's may
  // still be open (an import, a directory sync) and roll back in turn: the
  // failed row is written after the outermost one, in a transaction of its
  // own, so it stays whatever the caller does.
  store::AfterTransaction(db, [db, row = Take(/*ok=*/false, text)] {
    store::Transaction tx(db);
    if (tx.ok() && InsertRow(db, row) == service::kOk) tx.Commit();
  });
  return error;
}

bool VisitRows(const Filter& filter, const std::function<bool(const Row&)>& visit,
               uint32_t* error) {
  service::SetError(error, service::kOk);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, service::kErrUnreachable);
  store::Stmt stmt(db,
                   "SELECT audit_id, audit_time, user_name, source_addr, command, operation, "
                   "targets, before_value, after_value, outcome, reason FROM audit_trail "
                   "WHERE audit_time >= ?1 AND (?2 = 0 OR user_name = ?3) "
                   "ORDER BY audit_time, audit_id");
  stmt.Bind(1, filter.since.value_or(INT64_MIN))
      .Bind(2, int64_t{filter.user ? 1 : 0})
      .Bind(3, std::string_view(filter.user ? *filter.user : std::string()));
  Row row;
  int rc;
  while ((rc = stmt.Step()) == store::kRow) {
    row.id = stmt.Int(0);
    row.time = stmt.Int(1);
    row.user = stmt.Text(2);
    row.address = stmt.Text(3);
    row.command = stmt.Text(4);
    row.operation = stmt.Text(5);
    row.targets = stmt.Text(6);
    row.before = stmt.Text(7);
    row.after = stmt.Text(8);
    row.ok = stmt.TextView(9) == "ok";
    row.reason = stmt.Text(10);
    if (!visit(row)) return true;
  }
  if (rc != store::kDone) return service::SetError(error, store::ErrorForCode(rc));
  return true;
}

}  // namespace audit
