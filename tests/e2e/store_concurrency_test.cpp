// store_concurrency_test.cpp: the service libraries under several processes
// at once, as parallel requests use one console: writers of groups, action
// records and install entries beside readers of the lists, and writers
// killed mid-way through a change. Each process is a store_worker that
// prints one line per change it believes made; the database must then hold
// exactly those changes, never a part of one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/ledger_clients.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// One running store_worker: standard output and error go to files in the
// console root (read while it runs or after), standard input is a pipe the
// test closes to stop a reader.
class Worker {
 public:
  Worker(const TestConsole& console, const std::string& mode, int worker, int count)
      : outPath_(console.root() + "worker-" + std::to_string(worker) + ".out"),
        errPath_(console.root() + "worker-" + std::to_string(worker) + ".err") {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{CgiProgram("store_worker"), mode, std::to_string(worker),
                                  std::to_string(count)};
    std::vector<std::string> env{"CONSOLE_ROOT=" + console.root(), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    input_ = in[1];
  }
  ~Worker() {
    CloseInput();
    if (pid_ > 0 && exit_ < 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool started() const { return pid_ > 0; }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // The exit status, 128 + signal when killed.
  int Wait() {
    if (exit_ >= 0 || pid_ <= 0) return exit_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_;
  }
  bool Running() {
    int status = 0;
    return exit_ < 0 && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  void Kill() { kill(pid_, SIGKILL); }

  std::vector<std::string> Lines() const {
    std::ifstream in(outPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Errors() const {
    std::ifstream in(errPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for a whole line `line` on standard output; false when the worker
  // ends or `timeout` passes first.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& l : Lines())
        if (l == line) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

 private:
  std::string outPath_, errPath_;
  pid_t pid_ = -1;
  int input_ = -1;
  int exit_ = -1;
};

// What a worker's output says about a failed call, for the failure message.
std::string Failures(const Worker& w) {
  std::string failures;
  for (const std::string& line : w.Lines())
    if (line.rfind("failed", 0) == 0 || line.rfind("inconsistent", 0) == 0) failures += line + "\n";
  return failures + w.Errors();
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The same names store_worker gives its groups.
std::string WorkerGroupName(int worker, int i) {
  return "grüppe 'w" + std::to_string(worker) + "' #" + std::to_string(i);
}

// Every group of the tree by id, read through the library.
std::map<uint16_t, GroupRow> Tree() {
  std::map<uint16_t, GroupRow> tree;
  for (const GroupRow& g : GroupTree()) tree[g.id] = g;
  return tree;
}

std::map<uint16_t, uint16_t> Parents(const std::map<uint16_t, GroupRow>& tree) {
  std::map<uint16_t, uint16_t> parents;
  for (const auto& [id, g] : tree) parents[id] = g.parent;
  return parents;
}

// SQLite's own check of the file; PostgreSQL keeps its pages itself, so
// there the check is that every foreign key still finds its row (which a
// half-applied change would break).
std::string IntegrityCheck() {
  store::Connection* db = store::Db();
  if (db && db->Kind() == store::Backend::kPostgres) {
    store::Stmt check(db,
                      "SELECT (SELECT count(*) FROM clients c LEFT JOIN console_groups g "
                      "ON g.group_id = c.group_id WHERE g.group_id IS NULL) + "
                      "(SELECT count(*) FROM console_groups c LEFT JOIN console_groups p "
                      "ON p.group_id = c.parent_id WHERE c.parent_id IS NOT NULL "
                      "AND p.group_id IS NULL)");
    if (check.Step() != store::kRow) return "integrity check did not run";
    return check.Int(0) == 0 ? "ok" : std::to_string(check.Int(0)) + " orphaned rows";
  }
  store::Stmt check(db, "PRAGMA integrity_check");
  return check.Step() == store::kRow ? check.Text(0) : "integrity_check did not run";
}

uint16_t MakeGroup(const std::string& name, uint16_t parent) {
  const std::u16string wide = platform::Utf8ToUtf16(name);
  uint16_t id = 0;
  uint32_t error = 0;
  EXPECT_TRUE(CreateGroup(wide.c_str(), parent, &id, &error)) << name << ": error " << error;
  return id;
}

class StoreConcurrencyTest : public CgiConsoleTest {
 protected:
  // Ten groups holding `count` clients between them.
  void SeedClients(int count) {
    std::vector<uint16_t> groups;
    for (int g = 0; g < 10; ++g) groups.push_back(MakeGroup("seed " + std::to_string(g), 0));
    std::vector<clientrows::ClientData> clients(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      clients[i].guid = "{SEED-" + std::to_string(i) + "}";
      clients[i].groupId = groups[static_cast<size_t>(i) % groups.size()];
      clients[i].computerName = "PC-" + std::to_string(i);
    }
    uint32_t error = 0;
    ASSERT_TRUE(clientrows::PutClients(clients, &error)) << "error " << error;
  }
};

// Eight writers of 500 changes each (groups, action records, install
// entries), each change its own transaction, while two readers list clients,
// groups, the install queue and the action records over and over. Every
// change a writer reported is stored exactly once with its contents; no call
// failed (a lock not granted within the busy timeout would be error 3).
TEST_F(StoreConcurrencyTest, ParallelWritersLoseNothingAndReadersSeeWholeChanges) {
  constexpr int kChanges = 500;
  constexpr int kSeededClients = 500;
  SeedClients(kSeededClients);
  const size_t groupsBefore = Tree().size();

  const char* const kModes[] = {"groups",  "actions",  "installs", "groups",
                                "actions", "installs", "groups",   "actions"};
  std::vector<std::unique_ptr<Worker>> readers, writers;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < 2; ++r)
    readers.push_back(std::make_unique<Worker>(console_, "reader", 100 + r, /*count=*/5));
  for (int w = 0; w < 8; ++w)
    writers.push_back(std::make_unique<Worker>(console_, kModes[w], w, kChanges));
  for (auto& w : writers) w->Wait();
  for (auto& r : readers) r->CloseInput();
  for (auto& r : readers) r->Wait();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  RecordProperty("elapsed_ms", static_cast<int>(elapsed / 1ms));

  for (size_t r = 0; r < readers.size(); ++r) {
    SCOPED_TRACE("reader " + std::to_string(r));
    ASSERT_TRUE(readers[r]->started());
    EXPECT_EQ(readers[r]->Wait(), 0) << Failures(*readers[r]);
    const std::vector<std::string> lines = readers[r]->Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> words = Words(lines[0]);
    ASSERT_EQ(words.size(), 4u) << lines[0];
    EXPECT_EQ(words[3], std::to_string(kSeededClients)) << lines[0];
    RecordProperty("reader_" + std::to_string(r) + "_rounds", words[1]);
  }

  std::set<std::tuple<std::string, uint32_t, uint32_t>> reportedActions;
  std::set<std::string> reportedInstalls;
  std::set<uint16_t> reportedGroups;
  const std::map<uint16_t, GroupRow> tree = Tree();
  for (int w = 0; w < 8; ++w) {
    SCOPED_TRACE(std::string("writer ") + std::to_string(w) + " (" + kModes[w] + ")");
    ASSERT_TRUE(writers[w]->started());
    ASSERT_EQ(writers[w]->Wait(), 0) << Failures(*writers[w]);
    const std::vector<std::string> lines = writers[w]->Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kChanges));
    for (const std::string& line : lines) {
      const std::vector<std::string> words = Words(line);
      ASSERT_FALSE(words.empty());
      if (words[0] == "group") {
        ASSERT_EQ(words.size(), 4u) << line;
        const auto id = static_cast<uint16_t>(std::stoi(words[1]));
        EXPECT_TRUE(reportedGroups.insert(id).second) << "group id handed out twice: " << line;
        const auto it = tree.find(id);
        ASSERT_NE(it, tree.end()) << "reported group missing: " << line;
        EXPECT_EQ(it->second.parent, std::stoi(words[2])) << line;
        EXPECT_EQ(it->second.name, WorkerGroupName(w, std::stoi(words[3]))) << line;
      } else if (words[0] == "action") {
        ASSERT_EQ(words.size(), 4u) << line;
        reportedActions.emplace(words[1], std::stoul(words[2]), std::stoul(words[3]));
      } else if (words[0] == "install") {
        ASSERT_EQ(words.size(), 2u) << line;
        reportedInstalls.insert(words[1]);
      } else {
        ADD_FAILURE() << "unexpected line: " << line;
      }
    }
  }

  // Exactly the reported changes: nothing lost, nothing doubled.
  EXPECT_EQ(tree.size(), groupsBefore + 3 * kChanges);
  EXPECT_EQ(reportedGroups.size(), 3u * kChanges);

  uint32_t error = 0;
  std::vector<clientrows::ClientActionData> actions;
  ASSERT_TRUE(clientrows::GetAllClientActions(actions, &error)) << "error " << error;
  std::set<std::tuple<std::string, uint32_t, uint32_t>> storedActions;
  for (const clientrows::ClientActionData& a : actions) {
    storedActions.emplace(a.guid, a.actionType, a.actionDetail);
    EXPECT_EQ(a.actionStatus, kActionStarted) << a.guid;
  }
  EXPECT_EQ(actions.size(), 3u * kChanges);
  EXPECT_EQ(storedActions, reportedActions);

  std::vector<RemoteInstallTaskRecord>* raw = nullptr;
  ASSERT_TRUE(DBGetClientListForRmInstall(&raw, &error)) << "error " << error;
  const RmInstallList queue(raw);
  std::set<std::string> storedInstalls;
  for (const RemoteInstallTaskRecord& t : *queue) {
    storedInstalls.insert(t.szEndpointName);
    EXPECT_EQ(t.dwStatus, RemoteInstallStatus::kPending) << t.szEndpointName;
  }
  EXPECT_EQ(queue->size(), 2u * kChanges);
  EXPECT_EQ(storedInstalls, reportedInstalls);
  EXPECT_EQ(IntegrityCheck(), "ok");
}

// A writer killed in the middle of one long transaction (thousands of
// clients, groups and action records in nested changes, so uncommitted pages
// have reached the log file) leaves none of it behind, and the next writer
// is not held up by a lock the dead one took.
TEST_F(StoreConcurrencyTest, WriterKilledMidTransactionLeavesNothingAndNoLock) {
  SeedClients(100);
  const size_t groupsBefore = Tree().size();
  uint32_t error = 0;
  std::vector<clientrows::ClientData> clientsBefore;
  ASSERT_TRUE(clientrows::GetAllClients(clientsBefore, &error)) << "error " << error;

  Worker slow(console_, "slowtx", 1, /*count=*/1000000);
  ASSERT_TRUE(slow.WaitForLine("started", 30s)) << Failures(slow);
  std::this_thread::sleep_for(300ms);  // well into the transaction
  ASSERT_TRUE(slow.Running()) << "finished before it could be killed: " << Failures(slow);
  struct stat wal;
  const bool walWritten = stat((console_.DatabasePath() + "-wal").c_str(), &wal) == 0;
  RecordProperty("wal_bytes_at_kill", walWritten ? static_cast<int>(wal.st_size) : -1);
  slow.Kill();
  EXPECT_EQ(slow.Wait(), 128 + SIGKILL);
  EXPECT_EQ(slow.Lines(), std::vector<std::string>{"started"});

  // A new connection, as the next request would open.
  console_.UseInThisProcess();
  EXPECT_EQ(IntegrityCheck(), "ok");
  std::vector<clientrows::ClientData> clientsAfter;
  ASSERT_TRUE(clientrows::GetAllClients(clientsAfter, &error)) << "error " << error;
  EXPECT_EQ(clientsAfter.size(), clientsBefore.size());
  for (const clientrows::ClientData& c : clientsAfter)
    EXPECT_EQ(c.guid.rfind("{K", 0), std::string::npos) << c.guid;
  const std::map<uint16_t, GroupRow> tree = Tree();
  EXPECT_EQ(tree.size(), groupsBefore);
  std::vector<clientrows::ClientActionData> actions;
  ASSERT_TRUE(clientrows::GetAllClientActions(actions, &error)) << "error " << error;
  EXPECT_TRUE(actions.empty());

  // The next writers, in another process and in this one, go straight in.
  const auto start = std::chrono::steady_clock::now();
  Worker next(console_, "groups", 2, 50);
  EXPECT_EQ(next.Wait(), 0) << Failures(next);
  EXPECT_EQ(next.Lines().size(), 50u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the next writer waited for a lock";
  EXPECT_NE(MakeGroup("after the kill", 0), 0);
}

// A writer moving groups about, killed at some point of its moves: the tree
// is whole (every group reachable from the root, no loop) and is the start
// tree with the reported moves made, plus at most one move that committed
// before its line was printed.
TEST_F(StoreConcurrencyTest, WriterKilledDuringGroupMovesLeavesAWholeTree) {
  for (int top = 0; top < 5; ++top) {
    const uint16_t parent = MakeGroup("top " + std::to_string(top), 0);
    for (int sub = 0; sub < 7; ++sub)
      MakeGroup("sub " + std::to_string(top) + "." + std::to_string(sub), parent);
  }
  const std::map<uint16_t, uint16_t> before = Parents(Tree());
  ASSERT_EQ(before.size(), 41u);

  Worker mover(console_, "moves", 7, /*count=*/100000000);
  ASSERT_TRUE(mover.WaitForLine("started", 30s)) << Failures(mover);
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(mover.Running()) << Failures(mover);
  mover.Kill();
  EXPECT_EQ(mover.Wait(), 128 + SIGKILL);

  std::map<uint16_t, uint16_t> expected = before;
  size_t moves = 0;
  for (const std::string& line : mover.Lines()) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 3 && words[0] == "moved") {
      expected[static_cast<uint16_t>(std::stoi(words[1]))] =
          static_cast<uint16_t>(std::stoi(words[2]));
      ++moves;
    }
  }
  RecordProperty("moves_before_kill", static_cast<int>(moves));
  EXPECT_GT(moves, 0u);

  console_.UseInThisProcess();
  EXPECT_EQ(IntegrityCheck(), "ok");
  // GetSubGroups walks down from the root: a group cut off or caught in a
  // loop would be missing.
  const std::map<uint16_t, uint16_t> after = Parents(Tree());
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (const auto& [id, parent] : after) differing += expected.at(id) != parent ? 1 : 0;
  EXPECT_LE(differing, 1u);

  // Nothing holds the write lock.
  uint32_t error = 0;
  const uint16_t someGroup = after.rbegin()->first;
  EXPECT_TRUE(MoveGroup(someGroup, 0, 0, &error)) << "error " << error;
}

// Writers killed (SIGKILL) at arbitrary points of their changes, over and
// over: each change commits with its audit row or neither is there. The
// groups are exactly the groups of the CreateGroup rows, and replaying the
// MoveGroup rows on the tree before the moves gives the tree after them.
TEST_F(StoreConcurrencyTest, KilledWritersLeaveEachChangeWithItsAuditRow) {
  const auto auditRows = [](const std::string& operation) {
    std::vector<nlohmann::json> rows;
    for (const auto& row :
         SqlRows("SELECT targets, COALESCE(before_value, '{}'), after_value FROM audit_trail "
                 "WHERE operation = ?1 AND outcome = 'ok' ORDER BY audit_id",
                 {operation}))
      rows.push_back({nlohmann::json::parse(row.at(0)), nlohmann::json::parse(row.at(1)),
                      nlohmann::json::parse(row.at(2))});
    return rows;
  };
  const std::set<uint16_t> start = [] {
    std::set<uint16_t> ids;
    for (const auto& [id, g] : Tree()) ids.insert(id);
    return ids;
  }();
  for (int round = 0; round < 6; ++round) {
    Worker creator(console_, "groups", 20 + round, /*count=*/100000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * round));
    creator.Kill();
    EXPECT_EQ(creator.Wait(), 128 + SIGKILL) << Failures(creator);
  }
  console_.UseInThisProcess();
  EXPECT_EQ(IntegrityCheck(), "ok");
  std::set<uint16_t> made, audited;
  for (const auto& [id, g] : Tree())
    if (!start.count(id)) made.insert(id);
  for (const nlohmann::json& row : auditRows("CreateGroup"))
    audited.insert(row[0]["group"].get<uint16_t>());
  EXPECT_GT(made.size(), 0u);
  EXPECT_EQ(made, audited);

  const std::map<uint16_t, uint16_t> before = Parents(Tree());
  const size_t movesBefore = auditRows("MoveGroup").size();
  for (int round = 0; round < 6; ++round) {
    Worker mover(console_, "moves", 40 + round, /*count=*/100000000);
    ASSERT_TRUE(mover.WaitForLine("started", 30s)) << Failures(mover);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 29 * round));
    mover.Kill();
    EXPECT_EQ(mover.Wait(), 128 + SIGKILL) << Failures(mover);
  }
  console_.UseInThisProcess();
  std::map<uint16_t, uint16_t> replayed = before;
  const std::vector<nlohmann::json> moves = auditRows("MoveGroup");
  for (size_t i = movesBefore; i < moves.size(); ++i) {
    // Each row starts from where the rows before it left the group.
    const auto group = moves[i][0]["group"].get<uint16_t>();
    EXPECT_EQ(replayed.at(group), moves[i][1]["parent"].get<uint16_t>()) << "row " << i;
    replayed[group] = moves[i][2]["parent"].get<uint16_t>();
  }
  RecordProperty("audited_moves", static_cast<int>(moves.size() - movesBefore));
  EXPECT_GT(moves.size(), movesBefore);
  EXPECT_EQ(Parents(Tree()), replayed);
}

}  // namespace
}  // namespace testsupport
