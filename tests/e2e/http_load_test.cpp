// http_load_test.cpp: eight clients at once against lighttpd, each thread on
// connections of its own and with a session of its own, mixing client-list
// reads with actions on clients and group creates and renames, while the
// agent server is stopped for the middle third of the run. Afterwards every
// answer is held against the database: each write that answered success is
// there (and, for actions, in the outbox, row for row), none that answered
// FALSE or a failure status left a trace, and every read got the whole list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "common/url_encode.h"
#include "services/clientrows.h"
#include "tests/support/cgi_console.h"
#include "tests/support/http_server.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr int kRequestsPerThread = 120;
constexpr int kClients = 800;  // enough that no two actions share a client
constexpr int kGuidsPerThread = kClients / kThreads;
// Requests still unsent when this much of the run has passed are dropped;
// the checks hold for whatever was sent.
constexpr std::chrono::seconds kLoadDeadline{18};

// Every client of the console: the root group, sub-groups and offline
// clients shown, a page without rules.
const std::string kWholeList =
    "<Req><GroupID>1</GroupID><PageName>all</PageName><ShowOfflineClients>1</ShowOfflineClients>"
    "<ShowSubGroups>1</ShowSubGroups></Req>";

enum class Kind { kList, kScan, kUpdate, kCreate, kRename };

// What one request asked and what it was answered.
struct Outcome {
  Kind kind;
  int thread;
  std::vector<std::string> guids;  // actions
  bool wellFormed = true;          // false: an action request the program must refuse
  std::string name;                // group writes: the name asked for
  int groupId = 0;                 // create: the id answered; rename: the group renamed
  // Actions: the answered status, 0 for FALSE. Group writes: 1 for success.
  int status = 0;
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kList:
      return "list";
    case Kind::kScan:
      return "scan";
    case Kind::kUpdate:
      return "update";
    case Kind::kCreate:
      return "creategroup";
    case Kind::kRename:
      return "renamegroup";
  }
  return "?";
}

std::string User(int thread) {
  return "load" + std::to_string(thread);
}

using ActionKey = std::pair<std::string, uint32_t>;  // guid, action type
using ActionMap = std::map<ActionKey, clientrows::ClientActionData>;
using GroupMap = std::map<int, std::pair<int, std::string>>;  // id -> parent, name

class HttpLoadTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    // Dates well before the run, so no record the run writes can be taken
    // for one the console already had.
    const RunResult demo = console_.Consolectl(
        {"demo", "--clients", std::to_string(kClients), "--now", "2025-01-01 00:00:00"});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    for (int t = 0; t < kThreads; ++t)
      sessions_.push_back(std::to_string(console_.NewSession({"--user", User(t)})));
    // Read now: the load threads encrypt with it while the server runs,
    // when consolectl must not run as root.
    ASSERT_FALSE(Key().empty());
  }

  // consolectl as the user owning the database: while lighttpd serves the
  // console as its own user, a consolectl run as root could leave the
  // database's side files to root and lock the programs out.
  RunResult ConsolectlAsServer(const std::vector<std::string>& args) const {
    struct stat owner;
    if (geteuid() != 0 || stat(console_.DatabasePath().c_str(), &owner) != 0 || owner.st_uid == 0)
      return console_.Consolectl(args);
    std::vector<std::string> all = {"--reuid=" + std::to_string(owner.st_uid),
                                    "--regid=" + std::to_string(owner.st_gid),
                                    "--clear-groups",
                                    ConsolectlPath(),
                                    "--root",
                                    console_.root()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/setpriv", all, {});
  }

  std::string Payload(const std::string& document) const {
    return "exml=" + EncryptedParam(document, Key());
  }

  static ActionMap Actions() {
    std::vector<clientrows::ClientActionData> rows;
    uint32_t error = 0;
    EXPECT_TRUE(clientrows::GetAllClientActions(rows, &error)) << error;
    ActionMap map;
    for (auto& row : rows) map[{row.guid, row.actionType}] = row;
    return map;
  }

  static GroupMap Groups() {
    GroupMap groups;
    for (const GroupRow& g : GroupTree()) groups[g.id] = {g.parent, g.name};
    return groups;
  }

  std::vector<std::string> sessions_;
  HttpServer server_{console_};
};

// One client thread: its requests in a fixed order, each on a new
// connection. Failures of the transport or of the answer's form are test
// failures; what the answers say is returned for the checks afterwards.
class LoadClient {
 public:
  LoadClient(const HttpServer& server, int thread, std::string session,
             std::vector<std::string> guids, std::string listAnswer,
             std::function<std::string(const std::string&)> payload)
      : server_(server),
        thread_(thread),
        session_(std::move(session)),
        guids_(std::move(guids)),
        listAnswer_(std::move(listAnswer)),
        payload_(std::move(payload)) {}

  void Run(Clock::time_point deadline, std::atomic<int>& done) {
    for (int i = 0; i < kRequestsPerThread && Clock::now() < deadline; ++i) {
      switch (i % 4) {
        case 0:
          List();
          break;
        case 1:
          Action(Kind::kScan, /*guidCount=*/1, /*wellFormed=*/i % 16 != 13);
          break;
        case 2:
          Action(Kind::kUpdate, /*guidCount=*/2, /*wellFormed=*/true);
          break;
        case 3:
          GroupWrite();
          break;
      }
      ++done;
    }
  }

  std::vector<Outcome> outcomes;
  std::vector<std::string> faults;  // answers that were not answers

 private:
  // The answer's body when it came whole with status 200 and `header`;
  // otherwise a fault is noted and nullopt returned.
  std::optional<std::string> Check(const char* what, const HttpResponse& response,
                                   const std::string& header) {
    std::string fault;
    if (!response.error.empty())
      fault = response.error;
    else if (response.statusLine != "HTTP/1.1 200 OK")
      fault = response.statusLine;
    else if (response.ProgramAnswer() != header + response.body)
      fault = "headers: " + response.ProgramAnswer().substr(0, 200);
    if (fault.empty()) return response.body;
    faults.push_back("thread " + std::to_string(thread_) + " " + what + ": " + fault + " | " +
                     response.raw.substr(0, 300));
    return std::nullopt;
  }

  void List() {
    const HttpResponse response =
        server_.Get("hubdesk.cgi",
                    "req=GetClientListInXml&session=" + session_ + "&xml=" + UrlEncode(kWholeList));
    if (!Check("list", response, kShortXmlHeader)) return;
    if (response.ProgramAnswer() != listAnswer_)
      faults.push_back("thread " + std::to_string(thread_) +
                       " list: " + std::to_string(response.body.size()) +
                       " bytes, not the whole list of " + std::to_string(listAnswer_.size()));
    outcomes.push_back({Kind::kList, thread_, {}, true, {}, 0, 1});
  }

  void Action(Kind kind, int guidCount, bool wellFormed) {
    Outcome outcome{kind, thread_, {}, wellFormed, {}, 0, 0};
    const char* root = kind == Kind::kScan ? "scan" : "update";
    std::string xml = std::string("<") + root + "><GUIDs>";
    for (int g = 0; g < guidCount && next_ < guids_.size(); ++g) {
      outcome.guids.push_back(guids_[next_++]);
      xml += "<g>" + outcome.guids.back() + "</g>";
    }
    // A GUID longer than its field: the whole request is refused, the
    // good GUID before it included.
    if (!wellFormed) xml += "<g>{" + std::string(43, 'F') + "}</g>";
    xml += std::string("</GUIDs></") + root + ">";
    const HttpResponse response = server_.PostForm(
        "hubdesk.cgi", "",
        std::string("req=") + root + "&session=" + session_ + "&xml=" + UrlEncode(xml));
    const std::optional<std::string> body = Check(root, response, kShortXmlHeader);
    if (!body) return;
    static const std::regex kStatus(
        "<\\?xml version='1\\.0' encoding='utf-8'\\?><NotificationStatus><action_time>[^<]+"
        "</action_time><action_status>([0-9]+)</action_status></NotificationStatus>");
    std::smatch match;
    if (std::regex_match(*body, match, kStatus))
      outcome.status = std::stoi(match[1]);
    else if (*body != kFalseAnswer)
      faults.push_back("thread " + std::to_string(thread_) + " " + root + ": " + *body);
    outcomes.push_back(outcome);
  }

  // Creates and renames alternate; a rename takes this thread's newest
  // group not yet renamed. Every third create and every other rename uses a
  // name all threads ask for at about the same moment, so exactly one of
  // them may have it.
  void GroupWrite() {
    const bool rename = groupWrites_++ % 2 == 1 && !unrenamed_.empty();
    Outcome outcome{rename ? Kind::kRename : Kind::kCreate, thread_, {}, true, {}, 0, 0};
    std::string document;
    if (rename) {
      outcome.groupId = unrenamed_.back();
      unrenamed_.pop_back();
      outcome.name = renames_ % 2 == 0 ? "Renamed together " + std::to_string(renames_ / 2)
                                       : "Load " + std::to_string(thread_) + " renamed " +
                                             std::to_string(renames_);
      ++renames_;
      document = "<Group><GroupID>" + std::to_string(outcome.groupId) + "</GroupID><GroupName>" +
                 outcome.name + "</GroupName></Group>";
    } else {
      // Every thread's first create (and first rename, above) races the
      // others' for one name, so a run cut short (a slow build) still has
      // refused writes to check.
      outcome.name = creates_ % 3 == 0
                         ? "Made together " + std::to_string(creates_ / 3)
                         : "Load " + std::to_string(thread_) + " made " + std::to_string(creates_);
      document = "<Group><GroupName>" + outcome.name +
                 "</GroupName><ParentGroupID>1</ParentGroupID></Group>";
      ++creates_;
    }
    const char* command = rename ? "renamegroup" : "creategroup";
    const HttpResponse response = server_.PostForm(
        "hubdesk.cgi", "",
        std::string("req=") + command + "&session=" + session_ + "&" + payload_(document));
    const std::optional<std::string> body = Check(command, response, kStandardHeader);
    if (!body) return;
    static const std::regex kId(
        "<\\?xml version='1\\.0' encoding='utf-8'\\?><Response>([0-9]+)</Response>");
    std::smatch match;
    if (!rename && std::regex_match(*body, match, kId)) {
      outcome.status = 1;
      outcome.groupId = std::stoi(match[1]);
      unrenamed_.push_back(outcome.groupId);
    } else if (rename && *body == kTrueAnswer) {
      outcome.status = 1;
    } else if (*body != kFalseAnswer) {
      faults.push_back("thread " + std::to_string(thread_) + " " + command + ": " + *body);
    }
    outcomes.push_back(outcome);
  }

  const HttpServer& server_;
  const int thread_;
  const std::string session_;
  const std::vector<std::string> guids_;
  const std::string listAnswer_;
  const std::function<std::string(const std::string&)> payload_;
  size_t next_ = 0;
  int groupWrites_ = 0, creates_ = 0, renames_ = 0;
  std::vector<int> unrenamed_;
};

TEST_F(HttpLoadTest, ConcurrentReadsAndWritesKeepTheirAnswers) {
  std::vector<clientrows::ClientData> clients;
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::GetAllClients(clients, &error)) << error;
  ASSERT_EQ(clients.size(), static_cast<size_t>(kClients));
  const ActionMap actionsBefore = Actions();
  const GroupMap groupsBefore = Groups();
  const std::vector<commander::OutboxEntry> outboxBefore = Outbox();
  const int64_t lastOutboxId = outboxBefore.empty() ? 0 : outboxBefore.back().id;

  ASSERT_TRUE(server_.Start());
  const HttpResponse reference =
      server_.Get("hubdesk.cgi", "req=GetClientListInXml&session=" + sessions_[0] +
                                     "&xml=" + UrlEncode(kWholeList));
  ASSERT_EQ(reference.error, "") << reference.raw;
  ASSERT_EQ(reference.statusLine, "HTTP/1.1 200 OK");
  // One row per client: a row starts with its GUID.
  size_t rows = 0;
  for (size_t at = reference.body.find("['{"); at != std::string::npos;
       at = reference.body.find("['{", at + 1))
    ++rows;
  ASSERT_EQ(rows, clients.size()) << reference.body.substr(0, 300);

  std::vector<std::unique_ptr<LoadClient>> loaders;
  for (int t = 0; t < kThreads; ++t) {
    std::vector<std::string> guids;
    for (int g = 0; g < kGuidsPerThread; ++g)
      guids.push_back(clients[t * kGuidsPerThread + g].guid);
    loaders.push_back(std::make_unique<LoadClient>(
        server_, t, sessions_[t], std::move(guids), reference.ProgramAnswer(),
        [this](const std::string& document) { return Payload(document); }));
  }

  const time_t runStart = time(nullptr);
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + kLoadDeadline;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (auto& loader : loaders)
    threads.emplace_back([&loader, deadline, &done] { loader->Run(deadline, done); });
  // The agent server refuses commands for the middle third of the requests,
  // or of the run's time where a slow build cannot send them all in it.
  constexpr int kTotal = kThreads * kRequestsPerThread;
  std::string toggles;
  for (const auto& [third, state] : {std::pair{1, "stop"}, std::pair{2, "start"}}) {
    const Clock::time_point by = started + kLoadDeadline * third / 3;
    while (done < kTotal * third / 3 && Clock::now() < by)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const RunResult toggled = ConsolectlAsServer({"agent-server", state});
    EXPECT_EQ(toggled.exitCode, 0) << state << ": " << toggled.err;
    toggles += std::string(state) + " after " + std::to_string(done.load()) + "; ";
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const time_t runEnd = time(nullptr);
  server_.Stop();

  std::vector<Outcome> outcomes;
  for (auto& loader : loaders) {
    for (const std::string& fault : loader->faults) ADD_FAILURE() << fault;
    outcomes.insert(outcomes.end(), loader->outcomes.begin(), loader->outcomes.end());
  }
  std::map<std::pair<Kind, int>, int> tally;  // (kind, status) -> count
  for (const Outcome& o : outcomes) ++tally[{o.kind, o.status}];
  std::ostringstream summary;
  summary << outcomes.size() << " answers in " << seconds << " s (" << toggles << "):";
  for (const auto& [key, count] : tally)
    summary << ' ' << KindName(key.first) << '/' << key.second << '=' << count;
  std::cout << summary.str() << '\n';
  SCOPED_TRACE(summary.str());
  // Both sides of every check had something to check.
  EXPECT_GT((tally[{Kind::kScan, 1}]), 0);
  EXPECT_GT((tally[{Kind::kScan, 7}]), 0);
  EXPECT_GT((tally[{Kind::kUpdate, 1}]), 0);
  EXPECT_GT((tally[{Kind::kUpdate, 7}]), 0);
  EXPECT_GT((tally[{Kind::kScan, 0}]), 0);
  EXPECT_GT((tally[{Kind::kCreate, 1}]), 0);
  EXPECT_GT((tally[{Kind::kCreate, 0}]), 0);
  EXPECT_GT((tally[{Kind::kRename, 1}]), 0);
  EXPECT_GT((tally[{Kind::kRename, 0}]), 0);

  // Action records: each answered status is stored for every listed
  // client, with the run's time; a refused request stored nothing; nothing
  // else changed.
  ActionMap expected = actionsBefore;
  std::set<ActionKey> written;
  std::vector<std::string> expectedOutbox;
  for (const Outcome& o : outcomes) {
    if (o.kind != Kind::kScan && o.kind != Kind::kUpdate) continue;
    EXPECT_TRUE(o.wellFormed || o.status == 0) << "a refused request answered " << o.status;
    EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 7) << o.status;
    if (o.status == 0) continue;
    const uint32_t type = o.kind == Kind::kScan ? 1 : 2;
    std::string targets;
    for (const std::string& guid : o.guids) {
      clientrows::ClientActionData& record = expected[{guid, type}];
      record.guid = guid;
      record.actionType = type;
      record.actionStatus = static_cast<uint32_t>(o.status);
      record.actionDetail = o.kind == Kind::kUpdate ? 1 : 0;
      written.insert({guid, type});
      targets += guid + ";";
    }
    if (o.status == 1)
      expectedOutbox.push_back(
          o.kind == Kind::kScan ? "clients-scan 1 [" + targets + "] " + User(o.thread) + " boot 0/0"
                                : "clients-command 3 [" + targets + "] " + User(o.thread));
  }
  const ActionMap after = Actions();
  for (const auto& [key, record] : after) {
    SCOPED_TRACE(key.first + " type " + std::to_string(key.second));
    const auto want = expected.find(key);
    if (want == expected.end()) {
      ADD_FAILURE() << "a record no successful request wrote, status " << record.actionStatus;
      continue;
    }
    EXPECT_EQ(record.actionStatus, want->second.actionStatus);
    EXPECT_EQ(record.actionDetail, want->second.actionDetail);
    EXPECT_EQ(record.rollbackId, want->second.rollbackId);
    if (written.count(key)) {
      EXPECT_GE(record.actionTime, runStart);
      EXPECT_LE(record.actionTime, runEnd);
    } else {
      EXPECT_EQ(record.actionTime, want->second.actionTime);
    }
  }
  EXPECT_EQ(after.size(), expected.size());

  // Groups: every created group with the name of its last successful write,
  // below the root group; nothing a FALSE answer asked for; no two
  // siblings of one name.
  GroupMap expectedGroups = groupsBefore;
  std::map<int, int> renamedTrue;  // group -> successful renames
  std::set<std::string> groupWriters;
  for (const Outcome& o : outcomes) {
    if ((o.kind != Kind::kCreate && o.kind != Kind::kRename) || o.status == 0) continue;
    groupWriters.insert(User(o.thread));
    if (o.kind == Kind::kCreate) {
      EXPECT_EQ(expectedGroups.count(o.groupId), 0u) << "id " << o.groupId << " answered twice";
      expectedGroups[o.groupId] = {1, o.name};
    } else {
      ++renamedTrue[o.groupId];
      expectedGroups[o.groupId].second = o.name;  // a thread's writes to its group are in order
    }
  }
  const GroupMap groupsAfter = Groups();
  EXPECT_EQ(groupsAfter, expectedGroups);
  std::set<std::pair<int, std::string>> siblings;
  for (const auto& [id, group] : groupsAfter)
    EXPECT_TRUE(siblings.insert(group).second) << "two groups named " << group.second;

  // The outbox: the successful actions' rows exactly; a group-change row
  // only for a group renamed with success (its notice may have met the
  // stopped agent server, so fewer is allowed), and backup requests only
  // for successful group writes, by their writers.
  std::vector<std::string> actionRows;
  std::map<int, int> changeRows;
  int backups = 0;
  for (const auto& entry : Outbox()) {
    if (entry.id <= lastOutboxId) continue;
    if (entry.kind.rfind("clients-", 0) == 0) {
      actionRows.push_back(OutboxRow(entry, OutboxForm::kTargets));
    } else if (entry.kind == "group-change") {
      ++changeRows[entry.groupId.value_or(0)];
      EXPECT_EQ(groupWriters.count(entry.actingUser), 1u) << OutboxRow(entry, OutboxForm::kTargets);
    } else if (entry.kind == "autobackup") {
      ++backups;
      EXPECT_EQ(groupWriters.count(entry.actingUser), 1u) << OutboxRow(entry, OutboxForm::kTargets);
    } else {
      ADD_FAILURE() << "unexpected outbox row: " << OutboxRow(entry, OutboxForm::kTargets);
    }
  }
  std::sort(actionRows.begin(), actionRows.end());
  std::sort(expectedOutbox.begin(), expectedOutbox.end());
  EXPECT_EQ(actionRows, expectedOutbox);
  for (const auto& [group, count] : changeRows)
    EXPECT_LE(count, renamedTrue[group]) << "group-change rows of group " << group;
  EXPECT_LE(backups, (tally[{Kind::kCreate, 1}] + tally[{Kind::kRename, 1}]));
}

}  // namespace
}  // namespace testsupport
