// cgi_console.h: the end-to-end fixture of the console's programs. A request
// goes to hubdesk.cgi or fieldkit.cgi as the web server sends it (GET with
// QUERY_STRING, or POST with the body on stdin and CONTENT_LENGTH), its
// document plain in `xml` or encrypted with the console's key in `exml`; the
// answer comes back split at the blank line that ends the header. What a
// request left behind is read through this process's store: the agent
// server's outbox, the group tree, the server events, and any SQL.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/commander.h"
#include "tests/support/console_fixture.h"

namespace testsupport {

// The headers the programs write, each through its blank line. Tests compare
// a header only with these, so a change to what the programs send is made
// here once.
//
// The lines every answer's header carries after its content type.
inline const std::string kAnswerHeaderLines =
    "Cache-Control: no-store\nX-Content-Type-Options: nosniff\n";
// The header of most answers (and of the Timeout reply).
inline const std::string kStandardHeader = "Content-Type: text/xml\n" + kAnswerHeaderLines + "\n";
// The plain XML header of the client list, action and status pages.
inline const std::string kShortXmlHeader = kStandardHeader;
// The remote deployment hand-over's own short header (lower-case "type").
inline const std::string kDeploymentXmlHeader =
    "Content-type: text/xml\n" + kAnswerHeaderLines + "\n";
// A download's header, for a file named `fileName`; the body that follows
// starts with the UTF-16 byte-order mark kUtf16Bom.
std::string DownloadHeader(std::string_view fileName);
// libfaketime of the Debian package faketime (/usr/lib/<multiarch>/faketime/),
// for a program run with LD_PRELOAD and FAKETIME; a test failure when absent.
std::string FakeTimeLibrary();

inline const std::string kUtf16Bom = "\xFF\xFE";

// Text as UTF-16 little-endian bytes (no byte-order mark), as the downloads
// and the report files hold it.
std::string Utf16Le(std::u16string_view text);
std::string Utf16Le(const std::string& utf8);
// A download body (byte-order mark included) decoded by an independent
// decoder, python3's UTF-16 codec, as UTF-8.
std::string PythonDecoded(const std::string& body);

// The declaration the handlers' answers start with.
inline const std::string kXmlDecl = "<?xml version='1.0' encoding='utf-8'?>";
inline const std::string kTrueAnswer = kXmlDecl + "<Response>TRUE</Response>";
inline const std::string kFalseAnswer = kXmlDecl + "<Response>FALSE</Response>";
// The body of the reply to a request without a live session.
inline const std::string kTimeoutBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response>Timeout</Response>";

// Where a request's document travels: the plain `xml` parameter or the
// `exml` payload, encrypted with the console's key.
enum class Via { kXml, kPayload };
enum class Method { kGet, kPost };

struct CgiRequest {
  explicit CgiRequest(std::string command, std::string document = {})
      : command(std::move(command)), document(std::move(document)) {}

  std::string command;   // req=
  std::string document;  // sent even when empty ("xml=")
  Via via = Via::kXml;
  Method method = Method::kGet;         // GET: all in QUERY_STRING; POST: all in the body
  std::string program = "hubdesk.cgi";  // a program of the console root
  // Parameters after the document, name and value as sent (already encoded).
  std::vector<std::pair<std::string, std::string>> params;
  Environment env;      // added to REQUEST_METHOD, TZ=UTC and the rest
  std::string session;  // CgiConsoleTest: empty for its session_
};

struct CgiAnswer {
  int exitCode = -1;
  std::string header;  // through the blank line; empty when there is none
  std::string body;    // all after it (or all the output without one)
  std::string err;     // standard error

  std::string out() const { return header + body; }
  // The body when the header is `expected`; otherwise "header? " and the whole
  // output, so a wrong header shows in the comparison of the body.
  std::string BodyAfter(const std::string& expected) const;
};

// A program's output split at the first blank line.
CgiAnswer SplitAnswer(const RunResult& run);

// `document` URL-encoded, encrypted with `key` and URL-encoded again: the
// value of an `exml` (or `ejson`) parameter.
std::string EncryptedParam(const std::string& document, const std::string& key);

// How an outbox row reads as text.
enum class OutboxForm {
  kTargets,  // "kind command [guid;guid;] user", then " boot scan/mode" when set
  kGroup,    // "kind group command user"
};
std::string OutboxRow(const commander::OutboxEntry& entry, OutboxForm form);
// The outbox, oldest row first.
std::vector<commander::OutboxEntry> Outbox();
// One line a row.
std::string OutboxText(OutboxForm form);
void ClearOutbox();
// OutboxText, then ClearOutbox: what the next request adds shows alone.
std::string TakeOutbox(OutboxForm form);

// A group as GetSubGroups lists it.
struct GroupRow {
  uint16_t id = 0;
  uint16_t parent = 0;
  std::string name;  // UTF-8
  bool operator==(const GroupRow&) const = default;
};
// The groups below `groupId` in pre-order, all levels; 0 lists the whole
// tree, the root group included. None for a group without sub-groups.
std::vector<GroupRow> GroupTree(uint16_t groupId = 0);
// The whole tree, one "id<parent name" line a group.
std::string GroupTreeText();

// Runs `sql` (one or more statements) through the store, `params` bound
// as text to ?1, ?2... of each statement. Every row of every statement,
// each value as text (NULL as ""); a failed statement is a test failure.
std::vector<std::vector<std::string>> SqlRows(const std::string& sql,
                                              const std::vector<std::string>& params = {});
// The rows as the sqlite3 shell lists them: values joined by "|", a line each.
std::string SqlText(const std::string& sql);
// The first value of the first row as an integer (-1 when there is none).
int64_t SqlInteger(const std::string& sql);

// Sends `request` to a program of `console`'s root; `key` encrypts a payload.
CgiAnswer RunRequest(const TestConsole& console, const CgiRequest& request,
                     const std::string& key = {});

// A console made fresh for the test, used by this process's store, with
// requests to its programs as above.
class CgiConsoleTest : public ConsoleTest {
 protected:
  void SetUp() override;

  CgiAnswer Run(const CgiRequest& request) const;
  // GET req=command&session=session_&xml=document.
  CgiAnswer Get(const std::string& command, const std::string& document = {}) const;
  // POST of the same, the document travelling `via`.
  CgiAnswer Post(const std::string& command, const std::string& document,
                 Via via = Via::kXml) const;
  // A raw query string, GET, to `program`.
  CgiAnswer GetQuery(const std::string& program, const std::string& query) const;

  // The console's payload key (`consolectl key show`), read once; safe to
  // call from several threads.
  const std::string& Key() const;
  // `consolectl events --json` with `args`, parsed.
  nlohmann::json Events(const std::vector<std::string>& args = {}) const;

  std::string session_;  // set by the test; the session requests carry by default

 private:
  mutable std::mutex keyMutex_;
  mutable std::string keyCache_;
};

}  // namespace testsupport
