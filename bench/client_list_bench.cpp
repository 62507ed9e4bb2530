// client_list_bench.cpp: the cost of the client list pages' query,
// DBGetClientsForGroupOrPolicyExForUI on the root group with its sub-groups,
// for 10k and 100k clients spread over 200 groups, as a ratio to the plain
// SELECT of the same rows and columns through the SQLite C API on the same
// connection in the same run; and how each grows from 10k to 100k.
//
//   client_list_bench [RUNS_10K [RUNS_100K]]
//
// Prints rows in bench/run's table format: name, A (us), baseline (us), A/base.
// The baseline is in-process on purpose: the sqlite3 shell would add its
// start-up and its text printing to the baseline, hiding the library's own
// cost (the subtree walk, the count, filling 6 KB records, UTF-16 names and
// calendar parsing) behind work the pages never do.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/clientrows_columns.h"
#include "services/ledger_clients.h"
#include "services/store/store.h"
#include "services/teamrules.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "client_list_bench: %s\n", what.c_str());
  std::exit(1);
}

// 20 groups below the root, 9 below each of them: 200 groups.
std::vector<uint16_t> MakeGroups() {
  std::vector<uint16_t> groups;
  for (int top = 0; top < 20; ++top) {
    uint16_t parent = 0;
    uint32_t error = 0;
    const std::u16string name = platform::Utf8ToUtf16("Site " + std::to_string(top));
    if (!CreateGroup(name.c_str(), 0, &parent, &error)) Die("CreateGroup failed");
    groups.push_back(parent);
    for (int sub = 0; sub < 9; ++sub) {
      uint16_t id = 0;
      const std::u16string subName =
          platform::Utf8ToUtf16("Site " + std::to_string(top) + " Dept " + std::to_string(sub));
      if (!CreateGroup(subName.c_str(), parent, &id, &error)) Die("CreateGroup failed");
      groups.push_back(id);
    }
  }
  return groups;
}

// Clients [first, last): group sizes fall off as a power of the group's rank
// (a few large sites, many small departments); one in ten has a policy of its
// own; names, addresses, versions and dates as an agent reports them.
std::vector<clientrows::ClientData> MakeClients(const std::vector<uint16_t>& groups, int first,
                                                int last) {
  std::vector<double> weights;
  for (size_t rank = 0; rank < groups.size(); ++rank)
    weights.push_back(1.0 / std::pow(static_cast<double>(rank + 1), 0.8));
  std::mt19937 random(static_cast<unsigned>(first) + 7);
  std::discrete_distribution<size_t> pickGroup(weights.begin(), weights.end());
  std::vector<clientrows::ClientData> clients(static_cast<size_t>(last - first));
  for (int i = first; i < last; ++i) {
    clientrows::ClientData& c = clients[static_cast<size_t>(i - first)];
    char guid[40];
    std::snprintf(guid, sizeof guid, "{%08X-1A2B-4C3D-8E4F-%012X}", static_cast<unsigned>(random()),
                  static_cast<unsigned>(i));
    c.guid = guid;
    c.groupId = groups[pickGroup(random)];
    if (i % 10 == 0) c.policyId = teamrules::kDefaultPolicyId;
    c.computerName = "WKS-" + std::to_string(100000 + i);
    c.domainName = i % 3 == 0 ? "BRANCH" : "CORP";
    c.defaultIp = 10 | (static_cast<uint32_t>(i & 0xFF) << 24) | ((i >> 8 & 0xFF) << 16);
    c.clientIp = c.defaultIp;
    char mac[18];
    std::snprintf(mac, sizeof mac, "00-1A-2B-%02X-%02X-%02X", i >> 16 & 0xFF, i >> 8 & 0xFF,
                  i & 0xFF);
    c.macAddress[0] = mac;
    c.installFlags = 0x01;
    c.statusFlags = i % 4 == 0 ? 0 : 1;
    c.osPlatform = static_cast<int16_t>(i % 5 == 0 ? 2 : 1);
    c.platformName = i % 5 == 0 ? "Server 2019" : "Workstation 11";
    c.avInstalled = 1;
    c.productName = "Endpoint Agent";
    c.versionMajor = 3;
    c.versionMinor = static_cast<uint16_t>(i % 7);
    c.lastConnected = SYSTEMTIME{2026, 3, 0, static_cast<uint16_t>(1 + i % 28), 8, 30, 0, 0};
    c.virusDbDate = SYSTEMTIME{2026, 3, 0, static_cast<uint16_t>(1 + i % 28), 2, 0, 0, 0};
    c.lastScanTime = SYSTEMTIME{2026, 2, 0, static_cast<uint16_t>(1 + i % 28), 12, 15, 0, 0};
  }
  return clients;
}

// The page's call: the whole tree's clients as records, then released.
size_t LibraryList() {
  const uint32_t root = 0;
  uint32_t count = 0, error = 0;
  ClientListRecord* records = nullptr;
  if (!DBGetClientsForGroupOrPolicyExForUI(0, &root, &count, &records, 1, &error))
    Die("DBGetClientsForGroupOrPolicyExForUI: error " + std::to_string(error));
  DBFreeClientListForUI(&records);
  return count;
}

// The baseline: the same rows (every client, as the root's whole subtree
// holds them all) and columns (the list columns, the group's and the
// effective policy's names), each column read once.
size_t PlainSelect(store::Stmt& stmt, size_t* bytes) {
  stmt.Reset();
  size_t rows = 0;
  constexpr int kColumns = clientrows::internal::kListColumnCount + 2;
  while (stmt.Step() == store::kRow) {
    for (int column = 0; column < kColumns; ++column) *bytes += stmt.TextView(column).size();
    ++rows;
  }
  return rows;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timing {
  double library, baseline;
};

// Library and baseline alternately, so drift of the machine hits both.
Timing Measure(int runs, size_t clients) {
  store::Stmt stmt(store::Db(),
                   std::string("SELECT ") + clientrows::internal::kListColumns +
                       ", g.name, p.name FROM clients c"
                       " JOIN console_groups g ON g.group_id = c.group_id"
                       " LEFT JOIN policies p ON p.policy_id = COALESCE(c.policy_id, g.policy_id)");
  if (!stmt.ok()) Die("baseline query does not prepare");
  size_t bytes = 0;
  if (LibraryList() != clients || PlainSelect(stmt, &bytes) != clients)  // warm-up, and a check
    Die("a list does not hold every client");
  std::vector<double> library, baseline;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    LibraryList();
    library.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    start = Clock::now();
    PlainSelect(stmt, &bytes);
    baseline.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (bytes == 0) Die("baseline read nothing");
  return {Median(library), Median(baseline)};
}

void Row(const char* name, double a, double base, const char* format = "%.1f") {
  char aText[32], baseText[32];
  std::snprintf(aText, sizeof aText, format, a);
  std::snprintf(baseText, sizeof baseText, format, base);
  std::printf("%-44s %12s %12s %8.2f\n", name, aText, baseText, a / base);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs10k = argc > 1 ? std::atoi(argv[1]) : 21;
  const int runs100k = argc > 2 ? std::atoi(argv[2]) : 7;
  char dir[] = "/tmp/client_list_bench.XXXXXX";
  if (!mkdtemp(dir)) Die("no temporary directory");
  const std::string path = std::string(dir) + "/console.db";
  std::string error;
  if (!store::CreateDatabase(path, error)) Die(error);
  store::UseDatabase(path);

  const std::vector<uint16_t> groups = MakeGroups();
  uint32_t putError = 0;
  if (!clientrows::PutClients(MakeClients(groups, 0, 10000), &putError)) Die("PutClients failed");
  const Timing small = Measure(runs10k, 10000);
  if (!clientrows::PutClients(MakeClients(groups, 10000, 100000), &putError))
    Die("PutClients failed");
  const Timing large = Measure(runs100k, 100000);

  Row("client list 10k, root+subgroups vs SELECT", small.library, small.baseline);
  Row("client list 100k, root+subgroups vs SELECT", large.library, large.baseline);
  Row("client list growth 10k->100k (x) vs SELECT", large.library / small.library,
      large.baseline / small.baseline, "%.2f");

  store::UseDatabase(path + ".closed");  // closes the connection before the files go
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  rmdir(dir);
  return 0;
}
