// cgi_console.cpp: requests to the console's programs as a web server sends
// them, and what they left in the database, read through the store.
#include "tests/support/cgi_console.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "common/text_cipher.h"
#include "common/url_encode.h"
#include "platform/utf16.h"
#include "services/store/store.h"
#include "services/teamrules.h"

namespace testsupport {

std::string FakeTimeLibrary() {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const auto library = dir.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(library, ec)) return library.string();
  }
  ADD_FAILURE() << "libfaketime not found (Debian package faketime)";
  return {};
}

std::string DownloadHeader(std::string_view fileName) {
  return "Content-Type: text/plain; charset=utf-16\n" + kAnswerHeaderLines +
         "Content-Disposition: attachment; filename= \"" + std::string(fileName) + "\"\n\n";
}

std::string PythonDecoded(const std::string& body) {
  const RunResult decoded =
      RunProgram("/usr/bin/python3",
                 {"-c",
                  "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-16')"
                  ".encode('utf-8'))"},
                 {}, body);
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  return decoded.out;
}

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16Le(const std::string& utf8) {
  return Utf16Le(platform::Utf8ToUtf16(utf8));
}

std::string CgiAnswer::BodyAfter(const std::string& expected) const {
  return header == expected ? body : "header? " + out();
}

CgiAnswer SplitAnswer(const RunResult& run) {
  CgiAnswer answer;
  answer.exitCode = run.exitCode;
  answer.err = run.err;
  const size_t blank = run.out.find("\n\n");
  if (blank == std::string::npos) {
    answer.body = run.out;
  } else {
    answer.header = run.out.substr(0, blank + 2);
    answer.body = run.out.substr(blank + 2);
  }
  return answer;
}

std::string EncryptedParam(const std::string& document, const std::string& key) {
  std::string encrypted;
  EXPECT_TRUE(EncryptData(key, UrlEncode(document), encrypted));
  return UrlEncode(encrypted);
}

std::string OutboxRow(const commander::OutboxEntry& e, OutboxForm form) {
  std::ostringstream out;
  if (form == OutboxForm::kGroup) {
    out << e.kind << ' ' << e.groupId.value_or(0) << ' ' << e.command.value_or(0) << ' '
        << e.actingUser;
    return out.str();
  }
  out << e.kind << ' ' << e.command.value_or(0) << " [";
  for (const auto& t : e.targets) out << t.clientGuid << ';';
  out << "] " << e.actingUser;
  if (e.bootTimeScan)
    out << " boot " << int(*e.bootTimeScan) << '/' << int(e.bootTimeScanMode.value_or(0));
  return out.str();
}

std::vector<commander::OutboxEntry> Outbox() {
  std::vector<commander::OutboxEntry> entries;
  uint32_t error = 0;
  EXPECT_TRUE(commander::ListOutbox(entries, &error)) << "error " << error;
  return entries;
}

std::string OutboxText(OutboxForm form) {
  std::string text;
  for (const auto& entry : Outbox()) text += OutboxRow(entry, form) + "\n";
  return text;
}

void ClearOutbox() {
  SqlRows("DELETE FROM agent_outbox_targets; DELETE FROM agent_outbox;");
}

std::string TakeOutbox(OutboxForm form) {
  const std::string text = OutboxText(form);
  ClearOutbox();
  return text;
}

std::vector<GroupRow> GroupTree(uint16_t groupId) {
  SubGroupRecord* records = nullptr;
  uint32_t count = 0, error = 0;
  std::vector<GroupRow> rows;
  if (!GetSubGroups(groupId, 1, &records, &count, &error)) {
    EXPECT_EQ(error, store::kErrNothingToDo) << "GetSubGroups(" << groupId << ")";
    return rows;
  }
  const teamrules::SubGroups owned(records);
  for (uint32_t i = 0; i < count; ++i)
    rows.push_back({records[i].wGroupId, records[i].wParentGroupId,
                    platform::Utf16ToUtf8(records[i].wszGroupName)});
  return rows;
}

std::string GroupTreeText() {
  std::ostringstream out;
  for (const GroupRow& g : GroupTree()) out << g.id << '<' << g.parent << ' ' << g.name << '\n';
  return out.str();
}

// The statements of `sql`, split at the semicolons outside quotes; blank
// ones (a trailing semicolon, a comment) are left out.
static std::vector<std::string> SplitStatements(const std::string& sql) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (const char ch : sql) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    } else if (ch == ';') {
      statements.push_back(current);
      current.clear();
      continue;
    }
    current += ch;
  }
  statements.push_back(current);
  std::vector<std::string> kept;
  for (std::string& s : statements) {
    std::string bare;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.compare(i, 2, "--") == 0) {
        const size_t end = s.find('\n', i);
        if (end == std::string::npos) break;
        i = end;
      } else if (!isspace(static_cast<unsigned char>(s[i]))) {
        bare += s[i];
      }
    }
    if (!bare.empty()) kept.push_back(std::move(s));
  }
  return kept;
}

std::vector<std::vector<std::string>> SqlRows(const std::string& sql,
                                              const std::vector<std::string>& params) {
  std::vector<std::vector<std::string>> rows;
  store::Connection* db = store::Db();
  if (!db) {
    ADD_FAILURE() << "the console database is unreachable: " << sql;
    return rows;
  }
  for (const std::string& statement : SplitStatements(sql)) {
    store::Stmt stmt(db, statement);
    if (!stmt.ok()) {
      ADD_FAILURE() << store::ErrorMessage(db) << ": " << statement;
      return rows;
    }
    for (size_t i = 0; i < params.size(); ++i) stmt.Bind(static_cast<int>(i + 1), params[i]);
    int rc;
    while ((rc = stmt.Step()) == store::kRow) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int c = 0; c < stmt.ColumnCount(); ++c) row.emplace_back(stmt.Text(c));
    }
    if (rc != store::kDone) ADD_FAILURE() << store::ErrorMessage(db) << ": " << statement;
  }
  return rows;
}

std::string SqlText(const std::string& sql) {
  std::string text;
  for (const auto& row : SqlRows(sql)) {
    for (size_t c = 0; c < row.size(); ++c) text += (c ? "|" : "") + row[c];
    text += '\n';
  }
  return text;
}

int64_t SqlInteger(const std::string& sql) {
  const auto rows = SqlRows(sql);
  return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0][0]);
}

void CgiConsoleTest::SetUp() {
  ConsoleTest::SetUp();
  console_.UseInThisProcess();
}

CgiAnswer RunRequest(const TestConsole& console, const CgiRequest& request,
                     const std::string& key) {
  std::string params = "req=" + request.command + "&session=" + request.session;
  params += request.via == Via::kPayload ? "&exml=" + EncryptedParam(request.document, key)
                                         : "&xml=" + UrlEncode(request.document);
  for (const auto& [name, value] : request.params) params += "&" + name + "=" + value;
  Environment env = request.env;
  env.emplace("TZ", "UTC");
  const std::string program = console.root() + request.program;
  if (request.method == Method::kGet) {
    env["REQUEST_METHOD"] = "GET";
    env["QUERY_STRING"] = params;
    return SplitAnswer(console.RunCgi(program, env));
  }
  env["REQUEST_METHOD"] = "POST";
  env["CONTENT_LENGTH"] = std::to_string(params.size());
  return SplitAnswer(console.RunCgi(program, env, params));
}

CgiAnswer CgiConsoleTest::Run(const CgiRequest& request) const {
  CgiRequest filled = request;
  if (filled.session.empty()) filled.session = session_;
  return RunRequest(console_, filled, request.via == Via::kPayload ? Key() : std::string());
}

CgiAnswer CgiConsoleTest::Get(const std::string& command, const std::string& document) const {
  return Run(CgiRequest(command, document));
}

CgiAnswer CgiConsoleTest::Post(const std::string& command, const std::string& document,
                               Via via) const {
  CgiRequest request(command, document);
  request.via = via;
  request.method = Method::kPost;
  return Run(request);
}

CgiAnswer CgiConsoleTest::GetQuery(const std::string& program, const std::string& query) const {
  return SplitAnswer(
      console_.RunCgi(console_.root() + program,
                      {{"REQUEST_METHOD", "GET"}, {"TZ", "UTC"}, {"QUERY_STRING", query}}));
}

const std::string& CgiConsoleTest::Key() const {
  const std::lock_guard<std::mutex> lock(keyMutex_);
  if (keyCache_.empty()) {
    const RunResult shown = console_.Consolectl({"key", "show"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    keyCache_ = shown.out;
    if (!keyCache_.empty() && keyCache_.back() == '\n') keyCache_.pop_back();
  }
  return keyCache_;
}

nlohmann::json CgiConsoleTest::Events(const std::vector<std::string>& args) const {
  std::vector<std::string> line = {"events", "--json"};
  line.insert(line.end(), args.begin(), args.end());
  const RunResult listed = console_.Consolectl(line);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  return nlohmann::json::parse(listed.out, nullptr, /*allow_exceptions=*/false);
}

}  // namespace testsupport
