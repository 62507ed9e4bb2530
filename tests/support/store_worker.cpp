// store_worker.cpp: a test program that changes or reads one console's
// database through the service libraries, so the end-to-end tests can run
// many of them at once (as parallel requests would) and kill them mid-way.
//
//   CONSOLE_ROOT=<root> store_worker MODE WORKER COUNT
//
// Every change the worker believes made prints one line naming it; a call
// that fails prints "failed <call> error <n>" and the worker exits 1. Output
// is flushed line by line, so a killed worker has printed exactly what it
// had finished. Modes:
//   groups   COUNT groups below the root and below each other (CreateGroup)
//   actions  COUNT action records, each its own (guid, type) and detail
//   installs COUNT machines queued for remote installation, one per call
//   moves    COUNT moves of the existing groups below each other (MoveGroup);
//            a move below itself is refused (error 2) and not counted
//   slowtx   COUNT batches (500 clients, a group, an action record each)
//            inside one outer transaction, committed only at the end;
//            prints "started" after the first batch
//   reader   at least COUNT rounds of the whole client list, the whole group
//            tree, the install queue and the action records, checking each
//            answer is consistent in itself and with the rounds before, until
//            its standard input ends; prints "reads <rounds> clients <n>"
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/hostpaths.h"
#include "services/ledger_clients.h"
#include "services/store/store.h"
#include "services/teamrules.h"

namespace {

// The group names of worker `worker`: non-ASCII and a quote on purpose.
std::u16string GroupName(int worker, int i) {
  return platform::Utf8ToUtf16("grüppe 'w" + std::to_string(worker) + "' #" + std::to_string(i));
}

std::string ActionGuid(int worker, int i) {
  return "{W" + std::to_string(worker) + "-A" + std::to_string(i / 10) + "}";
}

int Fail(const char* call, uint32_t error) {
  std::printf("failed %s error %u\n", call, error);
  return 1;
}

int Groups(int worker, int count) {
  uint16_t branch = 0;  // the latest group made below the root
  for (int i = 0; i < count; ++i) {
    const std::u16string name = GroupName(worker, i);
    const uint16_t parent = i % 5 == 0 ? teamrules::kRootGroupId : branch;
    uint16_t id = 0;
    uint32_t error = 0;
    if (!CreateGroup(name.c_str(), parent, &id, &error)) return Fail("CreateGroup", error);
    if (i % 5 == 0) branch = id;
    std::printf("group %u %u %d\n", id, parent, i);
  }
  return 0;
}

int Actions(int worker, int count) {
  for (int i = 0; i < count; ++i) {
    std::vector<ClientActionInfo> list(1);
    ClientActionInfo& info = list[0];
    std::memset(&info, 0, sizeof info);
    const std::string guid = ActionGuid(worker, i);
    std::snprintf(info.szClientGuid, sizeof info.szClientGuid, "%s", guid.c_str());
    info.dwActionType = static_cast<uint32_t>(i % 10) + 1;  // ten types per GUID
    info.dwActionStatus = kActionStarted;
    info.llActionTime = 1700000000 + i;
    info.dwActionDetail = static_cast<uint32_t>(worker * 100000 + i);
    uint32_t error = 0;
    if (!SetClientActionInfo(&list, /*mode=*/1, &error)) return Fail("SetClientActionInfo", error);
    std::printf("action %s %u %u\n", guid.c_str(), info.dwActionType, info.dwActionDetail);
  }
  return 0;
}

int Installs(int worker, int count) {
  for (int i = 0; i < count; ++i) {
    std::vector<RemoteInstallClient> list(1);
    RemoteInstallClient& machine = list[0];
    machine.strMachineName = "w" + std::to_string(worker) + "-m" + std::to_string(i);
    machine.strDomainName = "CORP";
    machine.wGroupId = teamrules::kRootGroupId;
    machine.strGroupName = "All";
    machine.vtAccounts.push_back({"admin", "secret"});
    uint32_t error = 0;
    if (!DBAddClientListToRmInstall(&list, &error))
      return Fail("DBAddClientListToRmInstall", error);
    std::printf("install %s\n", machine.strMachineName.c_str());
  }
  return 0;
}

// Moves random groups (not the root) below random others, seeded by the
// worker number so a run can be repeated.
int Moves(int worker, int count) {
  SubGroupRecord* raw = nullptr;
  uint32_t n = 0, error = 0;
  if (!GetSubGroups(0, 1, &raw, &n, &error)) return Fail("GetSubGroups", error);
  const teamrules::SubGroups tree(raw);
  std::vector<uint16_t> ids;
  for (uint32_t i = 0; i < n; ++i) ids.push_back(raw[i].wGroupId);
  if (ids.size() < 3) return Fail("GetSubGroups", store::kErrNothingToDo);
  std::mt19937 random(static_cast<unsigned>(worker));
  std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
  for (int done = 0; done < count;) {
    const uint16_t group = ids[pick(random)], parent = ids[pick(random)];
    if (group == teamrules::kRootGroupId) continue;
    error = 0;
    if (MoveGroup(group, parent, 0, &error)) {
      std::printf("moved %u %u\n", group, parent);
      if (done++ == 0) std::printf("started\n");
    } else if (error != store::kErrFailed) {  // 2: below itself, refused as it should be
      return Fail("MoveGroup", error);
    }
  }
  return 0;
}

int SlowTransaction(int worker, int batches) {
  store::Connection* db = store::Db();
  if (!db) return Fail("Db", store::kErrUnreachable);
  store::Transaction outer(db);
  if (!outer.ok()) return Fail("Transaction", store::ErrorForDb(db));
  constexpr int kBatch = 500;
  for (int b = 0; b < batches; ++b) {
    std::vector<clientrows::ClientData> clients(kBatch);
    for (int j = 0; j < kBatch; ++j) {
      clientrows::ClientData& c = clients[j];
      c.guid =
          "{K" + std::to_string(worker) + "-" + std::to_string(b) + "-" + std::to_string(j) + "}";
      c.computerName = "KILLED-" + std::to_string(b) + "-" + std::to_string(j);
      c.domainName = "CORP";
      c.platformName = std::string(200, 'p');  // enough data to spill pages before commit
    }
    uint32_t error = 0;
    if (!clientrows::PutClients(clients, &error)) return Fail("PutClients", error);
    const std::u16string name = platform::Utf8ToUtf16("killed " + std::to_string(b));
    uint16_t id = 0;
    if (!CreateGroup(name.c_str(), 0, &id, &error)) return Fail("CreateGroup", error);
    std::vector<ClientActionInfo> action(1);
    std::memset(action.data(), 0, sizeof(ClientActionInfo));
    std::snprintf(action[0].szClientGuid, sizeof action[0].szClientGuid, "%s",
                  clients[0].guid.c_str());
    action[0].dwActionType = kActionScan;
    if (!SetClientActionInfo(&action, 1, &error)) return Fail("SetClientActionInfo", error);
    if (b == 0) std::printf("started\n");
  }
  if (!outer.Commit()) return Fail("Commit", store::ErrorForDb(db));
  std::printf("committed\n");
  return 0;
}

// True once standard input has ended (the test closes it to stop a reader).
bool InputEnded() {
  pollfd in = {STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) != 1) return false;
  char byte;
  return read(STDIN_FILENO, &byte, 1) <= 0;
}

int Inconsistent(const std::string& what) {
  std::printf("inconsistent: %s\n", what.c_str());
  return 1;
}

// Writers only ever add groups, install entries and action records while a
// reader runs and leave the clients alone, so every count may only grow and
// the client list must stay the same.
int Reader(int minRounds) {
  size_t lastGroups = 0, lastTasks = 0, lastActions = 0;
  int64_t clients = -1;
  int rounds = 0;
  for (; rounds < minRounds || !InputEnded(); ++rounds) {
    uint32_t error = 0, count = 0;
    ClientListRecord* list = nullptr;
    const uint32_t root = 0;
    if (!DBGetClientsForGroupOrPolicyExForUI(0, &root, &count, &list, 1, &error))
      return Fail("DBGetClientsForGroupOrPolicyExForUI", error);
    const ClientList owned(list);
    std::unordered_set<std::string> guids;
    for (uint32_t i = 0; i < count; ++i) {
      if (!guids.insert(list[i].szClientGuid).second)
        return Inconsistent(std::string("client listed twice: ") + list[i].szClientGuid);
      if (list[i].wszGroupName[0] == 0) return Inconsistent("client without a group name");
    }
    if (clients >= 0 && count != clients)
      return Inconsistent("client count went from " + std::to_string(clients) + " to " +
                          std::to_string(count));
    clients = count;

    SubGroupRecord* groups = nullptr;
    uint32_t groupCount = 0;
    if (!GetSubGroups(0, 1, &groups, &groupCount, &error)) return Fail("GetSubGroups", error);
    const teamrules::SubGroups ownedGroups(groups);
    // Pre-order: the root first, every other group after its parent; the
    // has-child flag agrees with the list.
    std::unordered_map<uint16_t, bool> seen;  // id -> has a child in the list
    for (uint32_t i = 0; i < groupCount; ++i) {
      const SubGroupRecord& g = groups[i];
      if (i == 0 ? g.wGroupId != teamrules::kRootGroupId : !seen.count(g.wParentGroupId))
        return Inconsistent("group " + std::to_string(g.wGroupId) + " before its parent " +
                            std::to_string(g.wParentGroupId));
      if (!seen.emplace(g.wGroupId, false).second)
        return Inconsistent("group " + std::to_string(g.wGroupId) + " listed twice");
      if (i > 0) seen[g.wParentGroupId] = true;
    }
    for (uint32_t i = 0; i < groupCount; ++i)
      if ((groups[i].byHasChild != 0) != seen[groups[i].wGroupId])
        return Inconsistent("group " + std::to_string(groups[i].wGroupId) + " has-child flag");
    if (groupCount < lastGroups) return Inconsistent("groups vanished");
    lastGroups = groupCount;

    std::vector<RemoteInstallTaskRecord>* tasks = nullptr;
    if (!DBGetClientListForRmInstall(&tasks, &error))
      return Fail("DBGetClientListForRmInstall", error);
    const RmInstallList ownedTasks(tasks);
    for (size_t i = 1; i < tasks->size(); ++i)
      if ((*tasks)[i].dwTaskId <= (*tasks)[i - 1].dwTaskId)
        return Inconsistent("install queue out of order");
    if (tasks->size() < lastTasks) return Inconsistent("install entries vanished");
    lastTasks = tasks->size();

    std::vector<clientrows::ClientActionData> actions;
    if (!clientrows::GetAllClientActions(actions, &error))
      return Fail("GetAllClientActions", error);
    if (actions.size() < lastActions) return Inconsistent("action records vanished");
    lastActions = actions.size();
  }
  std::printf("reads %d clients %lld\n", rounds, static_cast<long long>(clients));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitHostPaths();
  if (argc != 4) {
    std::fprintf(stderr, "usage: store_worker MODE WORKER COUNT\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as soon as it is true
  const std::string mode = argv[1];
  const int worker = std::atoi(argv[2]);
  const int count = std::atoi(argv[3]);
  if (mode == "groups") return Groups(worker, count);
  if (mode == "actions") return Actions(worker, count);
  if (mode == "installs") return Installs(worker, count);
  if (mode == "moves") return Moves(worker, count);
  if (mode == "slowtx") return SlowTransaction(worker, count);
  if (mode == "reader") return Reader(count);
  std::fprintf(stderr, "store_worker: unknown mode %s\n", mode.c_str());
  return 2;
}
