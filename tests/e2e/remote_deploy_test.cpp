// remote_deploy_test.cpp: the remote-deployment pages of fieldkit.cgi byte
// for byte: address ranges, the installer's state, stop, clear, and what
// "install" and "reInitiateInstall" queue. Here the test plays a running
// installer (it holds the versioned mutex and the two events), so queued
// machines stay as the request left them; the real installer has its own
// tests (remote_installer_test.cpp).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/named_objects.h"
#include "platform/utf16.h"
#include "services/buildstamp.h"
#include "services/ledger.h"
#include "services/records/group_records.h"
#include "services/secret_box.h"
#include "services/teamrules.h"
#include "tests/support/remote_deploy_console.h"

namespace testsupport {
namespace {

// The answer that getdomains and getservers give when nothing is found. It is also the line each
// answer is compared against in the namespace test, once per request.
const std::string kNetworkEmpty = "<NETWORK></NETWORK>";

// Builds a getIPListFromRange request with one StartIP and one EndIP child. The cases build their
// own XML where an element must be missing or repeated.
std::string Range(const std::string& start, const std::string& end) {
  return "<r><StartIP>" + start + "</StartIP><EndIP>" + end + "</EndIP></r>";
}

// Builds the expected page answer: the XML declaration, then one IP element per address in the
// given order. An empty vector gives the bare IPList element, which is the answer for reversed,
// malformed or oversized ranges.
std::string IpList(const std::vector<std::string>& addresses) {
  std::string list = kXmlDecl + "<IPList>";
  for (const std::string& a : addresses) list += "<IP>" + a + "</IP>";
  return list + "</IPList>";
}

// Turns a base name into its version-specific name through GetEventNameByVersionW, in a
// zero-filled 150-character buffer. The pages look up the same versioned names, so this is how the
// played installer and fieldkit.cgi meet. A failed lookup is recorded, but the test goes on with
// whatever the buffer holds.
std::u16string Versioned(const char16_t* base) {
  char16_t name[150] = {};
  EXPECT_TRUE(GetEventNameByVersionW(base, name, 150));
  return name;
}

// The test as the running installer.
class PlayedInstaller {
 public:
  // Takes the single-instance mutex without waiting, then creates the reload and stop events in
  // the run directory. Callers assert that all three exist before relying on them. Everything is
  // released when the object leaves scope, which later tests use to make the installer vanish
  // mid-test.
  explicit PlayedInstaller(const std::string& runDir) {
    mutex = platform::NamedMutex::Acquire(runDir, Versioned(u"RemoteInstallSingleInstanceMutex"),
                                          std::chrono::milliseconds(0));
    reload = platform::NamedEvent::Create(runDir, Versioned(u"RemoteInstallReloadDataEvent"));
    stop = platform::NamedEvent::Create(runDir, Versioned(u"RemoteInstallStopEvent"));
  }
  std::unique_ptr<platform::NamedMutex> mutex;
  std::unique_ptr<platform::NamedEvent> reload, stop;
};

using RemoteDeployPagesTest = RemoteDeployTest;

TEST_F(RemoteDeployPagesTest, AddressRanges) {
  Configure("remote_install_max_range = 300\n");
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
  };
  const Case cases[] = {
      {"across_a_byte", Range("10.0.0.254", "10.0.1.1"),
       IpList({"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"})},
      {"reversed_is_empty", Range("10.0.1.1", "10.0.0.254"), IpList({})},
      {"stops_at_the_top", Range("255.255.255.254", "255.255.255.255"),
       IpList({"255.255.255.254", "255.255.255.255"})},
      {"one_address", Range("192.168.1.7", "192.168.1.7"), IpList({"192.168.1.7"})},
      {"inet_addr_forms", Range("10.1", "0x0a.0.0.2"), IpList({"10.0.0.1", "10.0.0.2"})},
      {"later_element_wins",
       "<r><StartIP>1.1.1.1</StartIP><StartIP>10.0.0.9</StartIP><EndIP>10.0.0.9</EndIP></r>",
       IpList({"10.0.0.9"})},
      // Missing or garbage addresses: 0.0.0.0 or 255.255.255.255, so a range
      // of billions, over the limit.
      {"missing_end_reversed", "<r><StartIP>10.0.0.1</StartIP></r>", IpList({})},
      {"garbage_end_too_large", Range("0.0.0.1", "not-an-address"), IpList({})},
      {"whole_space_too_large", Range("0.0.0.0", "255.255.255.255"), IpList({})},
      {"just_over_the_limit", Range("10.0.0.0", "10.0.1.44"), IpList({})},
      {"unparseable", "<r>", kFalseAnswer},
      {"no_children", "<r/>", kFalseAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RmBody("getIPListFromRange", c.xml), c.answer);
  }
  // Exactly the limit is listed whole.
  const std::string limit = RmBody("getIPListFromRange", Range("10.0.0.0", "10.0.1.43"));
  // The list must begin right after the XML declaration with the first two addresses in order.
  EXPECT_EQ(limit.find("<IPList><IP>10.0.0.0</IP><IP>10.0.0.1</IP>"), kXmlDecl.size());
  EXPECT_EQ(limit.substr(limit.size() - 27), "<IP>10.0.1.43</IP></IPList>");
}

// Every failed isconnection probe (closed port, unknown name, an address outside the allowed
// networks, a refused name) answers Response 0. Only a request that cannot be parsed gives the
// FALSE answer.
TEST_F(RemoteDeployPagesTest, BrowsingAndProbesWithoutServers) {
  struct Case {
    const char* name;
    std::string type, xml;
    std::string answer;
  };
  // The Response 0 answer shared by all failed isconnection probes.
  const std::string response0 = kXmlDecl + "<Response>0</Response>";
  const Case cases[] = {
      // No browse master answers on this machine: the empty list.
      {"domains_none", "getdomains", "", kNetworkEmpty},
      {"servers_none", "getservers", "<r><DomainName>WORKGROUP</DomainName></r>", kNetworkEmpty},
      {"servers_refused_name", "getservers", "<r><DomainName>a/b</DomainName></r>", kNetworkEmpty},
      {"servers_not_first_child", "getservers", "<r><X/><DomainName>W</DomainName></r>",
       kNetworkEmpty},
      {"servers_unparseable", "getservers", "<r>", kFalseAnswer},
      {"closed_port", "isconnection", "<r><MachineName>127.0.0.9</MachineName></r>", response0},
      {"unknown_name", "isconnection", "<r><MachineName>no-such-host</MachineName></r>", response0},
      {"outside_allowed_networks", "isconnection", "<r><MachineName>10.9.9.9</MachineName></r>",
       response0},
      {"refused_name", "isconnection", "<r><MachineName>a@b</MachineName></r>", response0},
      {"connection_unparseable", "isconnection", "", kFalseAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rm(c.type, c.xml).BodyAfter(kDeploymentXmlHeader), c.answer);
  }
}

// Listening sockets on addresses given to loopback inside a network
// namespace: whatever reaches one of them would have left a real machine.
class Trap {
 public:
  // Closes every socket that was opened, including those whose bind failed, because Listen records
  // each socket before binding it.
  ~Trap() {
    for (const Socket& s : sockets_) close(s.fd);
  }
  // TCP and UDP on `port` of `address`; false when it cannot listen.
  bool Listen(const std::string& address, uint16_t port) {
    // Each socket is recorded before its bind. A failed TCP setup returns before the UDP socket is
    // made. The sockets are non-blocking so that Reached can poll them without waiting.
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
      const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      sockets_.push_back({fd, type, address + ":" + std::to_string(port)});
      sockaddr_in at = {};
      at.sin_family = AF_INET;
      at.sin_port = htons(port);
      // inet_pton returns 1 only for a valid dotted address. Only the stream socket needs listen;
      // the datagram socket only has to be bound.
      if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
          bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          (type == SOCK_STREAM && listen(fd, 16) != 0))
        return false;
    }
    return true;
  }
  // "tcp a:p" / "udp a:p" for each socket something reached, emptied.
  std::string Reached() const {
    // On a non-blocking listener, accept fails when no connection is queued, and recv with
    // MSG_DONTWAIT fails when no datagram waits. So only the sockets that something reached are
    // named. Each is named once per call, however many times it was hit.
    std::string reached;
    for (const Socket& s : sockets_) {
      char byte;
      if (s.type == SOCK_STREAM) {
        const int peer = accept(s.fd, nullptr, nullptr);
        if (peer < 0) continue;
        close(peer);
        reached += "tcp " + s.name + "\n";
      } else if (recv(s.fd, &byte, 1, MSG_DONTWAIT) >= 0) {
        reached += "udp " + s.name + "\n";
      }
    }
    return reached;
  }

 private:
  struct Socket {
    int fd;
    int type;
    std::string name;
  };
  std::vector<Socket> sockets_;
};

// getservers in a network namespace with loopback alone, on a console
// confined to 127.0.0.0/8: the addresses outside it (and the system's name
// servers) are given to loopback and listened on, and no request for an
// outside address or an unknown name reaches any of them.
TEST_F(RemoteDeployPagesTest, ServerListStaysInTheAllowedNetworks) {
  // unshare with CLONE_NEWNET needs root.
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  if (console_.OnPostgres()) GTEST_SKIP() << "the database server is outside the namespace";
  const std::vector<std::string> outside = {"10.77.0.1", "192.0.2.10", "10.1.2.3"};
  // IPv4 name servers from resolv.conf are trapped too, so a lookup of the unknown name that left
  // the console would land on a trap. IPv6 servers (those containing ':') and loopback servers are
  // not added.
  std::vector<std::string> trapped = outside;
  {
    std::ifstream resolv("/etc/resolv.conf");
    std::string word, server;
    while (resolv >> word)
      if (word == "nameserver" && resolv >> server && server.find(':') == std::string::npos &&
          server.rfind("127.", 0) != 0)
        trapped.push_back(server);
  }
  // The original namespace is opened before unshare, so that setns can return the thread to it
  // afterwards.
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(home, 0);
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
  std::string reached, answers;
  {
    // Scoped so that every trap socket is closed while still inside the new namespace.
    Trap trap;
    const auto ip = [](const std::vector<std::string>& args) {
      return RunProgram("/usr/sbin/ip", args, {}).exitCode == 0;
    };
    // Inside the fresh namespace only lo exists, and it starts down. Each trapped address is added
    // to lo as a /32 and listened on for DNS (53), NetBIOS (137–139) and SMB (445). Because of the
    // && chain, once one step fails the later ip calls and Listen calls are skipped.
    bool ready = ip({"link", "set", "lo", "up"});
    for (const std::string& address : trapped) {
      ready = ready && ip({"address", "add", address + "/32", "dev", "lo"});
      for (const uint16_t port : {53, 137, 138, 139, 445})
        ready = ready && trap.Listen(address, port);
    }
    // The requests are sent only when every trap is in place. There is one getservers request per
    // outside address plus the unknown name, and each answer is followed by a newline.
    if (ready) {
      std::vector<std::string> names = outside;
      names.push_back("no-such-host.example");
      for (const std::string& name : names)
        answers += Rm("getservers", "<r><DomainName>" + name + "</DomainName></r>")
                       .BodyAfter(kDeploymentXmlHeader) +
                   "\n";
      // The traps are polled after all the requests, so any connection or datagram queued during
      // them is counted.
      reached = trap.Reached();
    }
    // A setup failure is recorded rather than asserted, so control still reaches the setns back to
    // the home namespace.
    EXPECT_TRUE(ready) << "the namespace's loopback could not be set up";
  }
  ASSERT_EQ(setns(home, CLONE_NEWNET), 0) << strerror(errno);
  close(home);
  EXPECT_EQ(reached, "");
  std::string empty;
  // Four empty answers are expected: three outside addresses plus the unknown name, hence the loop
  // running up to and including outside.size().
  for (size_t i = 0; i <= outside.size(); ++i) empty += kNetworkEmpty + "\n";
  EXPECT_EQ(answers, empty);
}

// Each machine name is refused before any network use. The reasons are a separator, an escape, a
// control character, a blank, an empty name, a leading '-', or 300 characters. A closed port fails
// as well. Each request carries credentials in the payload.
TEST_F(RemoteDeployPagesTest, ConnectRefusesBeforeTheNetwork) {
  struct Case {
    const char* name;
    std::string machine;
  };
  const Case cases[] = {
      {"slash", "pc/1"},
      {"backslash", "pc\\1"},
      {"at", "u@pc"},
      {"colon", "pc:445"},
      {"question", "pc?"},
      {"percent", "pc%41"},
      {"control", "pc\x01"},
      {"blank", "p c"},
      {"empty", ""},
      {"option", "-oProxy"},
      {"too_long", std::string(300, 'a')},
      {"closed_port", "127.0.0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = "<c><MachineName>" + c.machine +
                            "</MachineName><UserName>admin</UserName><Password>pw</Password></c>";
    EXPECT_EQ(RmBody("connect", xml, Via::kPayload), kFalseAnswer);
  }
  // A plain document is not read: the payload is the document.
  EXPECT_EQ(RmBody("connect", "<c><MachineName>127.0.0.1</MachineName></c>"), kFalseAnswer);
}

TEST_F(RemoteDeployPagesTest, InstallerStateStopAndClear) {
  // With no installer running, refresh reports 0, and stop fails because there is no stop event to
  // set.
  EXPECT_EQ(RmBody("refresh"), kXmlDecl + "<IsRmInstRunning>0</IsRmInstRunning>");
  EXPECT_EQ(RmBody("stop"), kFalseAnswer);  // no installer, no stop event
  {
    // The named objects live in the console's run directory, where the pages look for them.
    PlayedInstaller installer(console_.root() + "run/");
    ASSERT_TRUE(installer.mutex && installer.reload && installer.stop);
    EXPECT_EQ(RmBody("refresh"), kXmlDecl + "<IsRmInstRunning>1</IsRmInstRunning>");
    // Queuing sets the reload event. A zero timeout checks the event's state without blocking.
    ASSERT_EQ(RmBody("install", ByAddress({"127.0.0.9", "127.0.0.10"}, "u", "p"), Via::kPayload),
              kTrueAnswer);
    EXPECT_EQ(installer.reload->Wait(std::chrono::milliseconds(0)),
              platform::NamedEvent::WaitResult::kSignaled);
    // Stop sets the stop event and marks both pending entries 8, the stopped status.
    EXPECT_EQ(RmBody("stop"), kTrueAnswer);
    EXPECT_EQ(installer.stop->Wait(std::chrono::milliseconds(0)),
              platform::NamedEvent::WaitResult::kSignaled);
    EXPECT_EQ(SqlText("SELECT status FROM rm_install_tasks"), "8\n8\n");
    // Stopping again, with nothing pending, still answers TRUE.
    EXPECT_EQ(RmBody("stop"), kTrueAnswer);  // nothing pending is no failure
  }
  // One entry of each status the installer and the pages leave.
  SqlRows(
      "UPDATE rm_install_tasks SET status = 16 WHERE task_id = 1;"
      "UPDATE rm_install_tasks SET status = 2 WHERE task_id = 2;"
      "INSERT INTO rm_install_tasks (machine_name, group_id, status, task_time) VALUES"
      " ('s', 1, 8, 0), ('p', 1, 1, 0)");
  // After the setup above, tasks in id order hold 16 (failed), 2 (success), 8 (stopped) and 1
  // (pending).
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::string left;  // statuses after
  };
  // An element's value must be exactly one to select its status. 0, 2 and 4294967297 select
  // nothing, so a value is not cut to 32 bits. Pending entries stay even with Pending set to 1.
  // Element names match in any case, and " 1" with a leading blank counts.
  const Case cases[] = {
      {"unparseable", "<Clear>", kFalseAnswer, "16\n2\n8\n1\n"},
      {"no_children_deletes_nothing", "<Clear/>", kTrueAnswer, "16\n2\n8\n1\n"},
      {"only_exactly_one_counts",
       "<Clear><Stopped>0</Stopped><Success>2</Success><Success>4294967297</Success>"
       "<Pending>1</Pending></Clear>",
       kTrueAnswer, "16\n2\n8\n1\n"},
      {"failed_only", "<Clear><Failed>1</Failed><Stopped>0</Stopped></Clear>", kTrueAnswer,
       "2\n8\n1\n"},
      {"names_without_case", "<Clear><STOPPED> 1</STOPPED><success>1</success></Clear>",
       kTrueAnswer, "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RmBody("clear", c.xml), c.answer);
    EXPECT_EQ(SqlText("SELECT status FROM rm_install_tasks ORDER BY task_id"), c.left);
  }
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_accounts"), 0);  // went with their tasks
}

TEST_F(RemoteDeployPagesTest, InstallQueuesWhatThePageLists) {
  PlayedInstaller installer(console_.root() + "run/");
  ASSERT_TRUE(installer.mutex && installer.reload && installer.stop);
  uint16_t sales = 0;
  uint32_t error = 0;
  // The group name holds '&' and '<', so the queued name can be compared unescaped.
  ASSERT_TRUE(CreateGroup(u"Sales & <Ops>", 0, &sales, &error)) << error;
  const std::string g = std::to_string(sales);
  // Group 1's name is what a machine receives when its SelectedGroupID (99) or its missing group
  // resolves to group 1.
  SubGroupRecord root = {};
  ASSERT_TRUE(ledger::GetGroupDetails(1, &root, &error));
  const std::string rootName = platform::Utf16ToUtf8(root.wszGroupName);
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::string queue;     // added entries
    std::string accounts;  // "machine|user|password" of the added entries
  };
  // Each queue line reads machine|domain|group id|group name|1|0, with every new entry in status 1
  // and error code 0. By host name, pc2 inherits pc1's domain, account and group, and the password
  // "p&amp;1" is stored as "p&1". By address, each of the 3 machines gets both accounts, giving 6
  // rows; b has no password. The type attribute matches in either case. One bad machine, a group
  // id above 65535 or an oversized password refuses the whole request, and nothing is queued.
  const Case cases[] = {
      {"by_host_name_account_carries_over",
       "<I><S type='by_hostname'><Ms>"
       "<M><DomainName>CORP</DomainName><MachineName>pc1</MachineName><UserName>adm</UserName>"
       "<Password>p&amp;1</Password><SelectedGroupID>" +
           g +
           "</SelectedGroupID></M>"
           "<M><MachineName>pc2</MachineName></M></Ms></S></I>",
       kTrueAnswer, "pc1|CORP|" + g + "|Sales & <Ops>|1|0\npc2|CORP|" + g + "|Sales & <Ops>|1|0\n",
       "pc1|adm|p&1\npc2|adm|p&1\n"},
      {"by_address_every_machine_every_account",
       "<I><S type=\"BY_IP\"><G><Machine><MachineName>10.0.0.1</MachineName>"
       "<SelectedGroupID>99</SelectedGroupID></Machine>"
       "<Accounts><AccountInfo><UserName>a</UserName><Password>1</Password></AccountInfo>"
       "<AccountInfo><UserName>b</UserName></AccountInfo></Accounts>"
       "<Machine><MachineName>10.0.0.2</MachineName></Machine>"
       "<Machine><MachineName>host-3.example</MachineName></Machine></G></S></I>",
       kTrueAnswer,
       "10.0.0.1||1|" + rootName + "|1|0\n10.0.0.2||1|" + rootName + "|1|0\n" +
           "host-3.example||1|" + rootName + "|1|0\n",
       "10.0.0.1|a|1\n10.0.0.1|b|\n10.0.0.2|a|1\n10.0.0.2|b|\n"
       "host-3.example|a|1\nhost-3.example|b|\n"},
      {"unknown_type_and_untyped_first_set_skipped",
       "<I><S><M/></S><S type='BY_NAME'><Ms><M><MachineName>x</MachineName></M></Ms></S></I>",
       kTrueAnswer, "", ""},
      {"group_id_above_16_bits", ByAddress({"10.0.0.5"}, "u", "p", 65537), kFalseAnswer, "", ""},
      {"machine_name_with_slash", ByAddress({"10.0.0.5", "a/b"}, "u", "p"), kFalseAnswer, "", ""},
      {"machine_name_with_percent", ByAddress({"pc%2f"}, "u", "p"), kFalseAnswer, "", ""},
      {"password_longer_than_its_field", ByAddress({"pc"}, "u", std::string(260, 'p')),
       kFalseAnswer, "", ""},
      {"no_children", "<I/>", kFalseAnswer, "", ""},
      {"plain_document_not_read", "", kFalseAnswer, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The queue is emptied for each case, so QueueText shows only what that case added.
    SqlRows("DELETE FROM rm_install_tasks");
    // An empty case XML marks the plain-document case. A valid ByAddress request is sent as
    // Via::kXml and must fail with nothing queued. The payload checks are skipped for it.
    const Via via = c.xml.empty() ? Via::kXml : Via::kPayload;
    EXPECT_EQ(RmBody("install", c.xml.empty() ? ByAddress({"pc"}, "u", "p") : c.xml, via),
              c.answer);
    if (via == Via::kXml) {
      EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_tasks"), 0);
      continue;
    }
    EXPECT_EQ(QueueText(), c.queue);
    // Passwords are stored sealed and open to what the page sent.
    std::string accounts;
    for (const auto& row :
         SqlRows("SELECT t.machine_name, a.user_name, a.password FROM rm_install_accounts a "
                 "JOIN rm_install_tasks t USING (task_id) ORDER BY a.task_id, a.seq")) {
      // Every stored password must be sealed, and opening it must give back the text the page
      // sent.
      ASSERT_TRUE(secretbox::IsSealed(row[2])) << row[2];
      std::string plain;
      ASSERT_TRUE(secretbox::Open(row[2], plain));
      accounts += row[0] + "|" + row[1] + "|" + plain + "\n";
    }
    EXPECT_EQ(accounts, c.accounts);
  }
}

// A request names at most remote_install_max_machines machines, and a
// machine already waiting or being installed (any case of its name), or
// listed twice, is queued once; finished ones may be queued again.
TEST_F(RemoteDeployPagesTest, InstallIsBoundedAndQueuesAMachineOnce) {
  // With the limit at 40, 41 machines refuse the whole request, and no task is written.
  Configure("remote_install_max_machines = 40\n");
  PlayedInstaller installer(console_.root() + "run/");
  ASSERT_TRUE(installer.mutex && installer.reload && installer.stop);
  std::vector<std::string> machines;
  for (int i = 0; i < 41; ++i) machines.push_back("10.0.0." + std::to_string(i + 1));
  EXPECT_EQ(RmBody("install", ByAddress(machines, "u", "p"), Via::kPayload), kFalseAnswer);
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_tasks"), 0);

  // One existing task in each status, with error code 53 on the failed one.
  SqlRows(
      "INSERT INTO rm_install_tasks (machine_name, group_id, status, error_code, task_time) "
      "VALUES ('pending', 1, 1, 0, 0), ('done', 1, 2, 0, 0), ('running', 1, 4, 0, 0),"
      " ('stopped', 1, 8, 0, 0), ('failed', 1, 16, 53, 0)");
  // PENDING and Running match waiting or running tasks regardless of case and are skipped. done,
  // stopped and failed are finished and are queued again. new and NEW are both queued, so in this
  // request names are not folded by case. That gives 5 new tasks, each with its single account.
  EXPECT_EQ(
      RmBody("install",
             ByAddress({"PENDING", "done", "Running", "stopped", "failed", "new", "NEW"}, "u", "p"),
             Via::kPayload),
      kTrueAnswer);
  EXPECT_EQ(SqlText("SELECT machine_name, status FROM rm_install_tasks ORDER BY task_id"),
            "pending|1\ndone|2\nrunning|4\nstopped|8\nfailed|16\n"
            "done|1\nstopped|1\nfailed|1\nnew|1\nNEW|1\n");
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_accounts"), 5);

  // Eight requests at once for the same 40 machines queue 40 tasks.
  SqlRows("DELETE FROM rm_install_tasks");
  // 40 machines, exactly the limit. The eight concurrent identical requests all answer TRUE, yet
  // each machine is queued once.
  machines.pop_back();
  const std::string request = ByAddress(machines, "u", "p");
  std::vector<std::thread> senders;
  std::vector<std::string> answers(8);
  for (size_t i = 0; i < answers.size(); ++i)
    senders.emplace_back([&, i] { answers[i] = RmBody("install", request, Via::kPayload); });
  for (std::thread& t : senders) t.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, kTrueAnswer);
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM rm_install_tasks"), 40);
  EXPECT_EQ(SqlInteger("SELECT COUNT(DISTINCT machine_name) FROM rm_install_tasks"), 40);
}

// Tasks a–e are pending, success, running, stopped and failed (code 53). Reinitiating returns d
// and e to pending with error 0. The running c stays 4, and the reload event is set.
TEST_F(RemoteDeployPagesTest, ReinitiateQueuesFailedAndStoppedAgain) {
  SqlRows(
      "INSERT INTO rm_install_tasks (machine_name, group_id, status, error_code, task_time) "
      "VALUES ('a', 1, 1, 0, 0), ('b', 1, 2, 0, 0), ('c', 1, 4, 0, 0), ('d', 1, 8, 0, 0),"
      " ('e', 1, 16, 53, 0)");
  {
    PlayedInstaller installer(console_.root() + "run/");
    ASSERT_TRUE(installer.mutex && installer.reload && installer.stop);
    EXPECT_EQ(RmBody("reInitiateInstall"), kTrueAnswer);
    // The running installer keeps its machine in progress.
    EXPECT_EQ(SqlText("SELECT status, error_code FROM rm_install_tasks ORDER BY task_id"),
              "1|0\n2|0\n4|0\n1|0\n1|0\n");
    EXPECT_EQ(installer.reload->Wait(std::chrono::milliseconds(0)),
              platform::NamedEvent::WaitResult::kSignaled);
  }
  // With the reload event gone while the mutex is held, the pending
  // entries fail rather than wait for nobody.
  auto mutexOnly = platform::NamedMutex::Acquire(console_.root() + "run/",
                                                 Versioned(u"RemoteInstallSingleInstanceMutex"),
                                                 std::chrono::milliseconds(0));
  ASSERT_TRUE(mutexOnly);
  EXPECT_EQ(RmBody("reInitiateInstall"), kFalseAnswer);
  EXPECT_EQ(SqlText("SELECT status FROM rm_install_tasks ORDER BY task_id"), "16\n2\n4\n16\n16\n");
}

}  // namespace
}  // namespace testsupport
