// remote_browse.cpp: the network pages of remote deployment: workgroups and
// their servers (network lists), whether a machine answers, and whether an
// account opens a machine's IPC$ share. Names are escaped as they are
// written, whole (no fixed buffer can cut an entity in two).
//
// Machine names are checked before any network call (lanwalk refuses what
// is not a host name or an IPv4 address, or lies outside the console's
// allowed networks).
#include <cstring>
#include <string>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/remote_fields.h"
#include "deployment/rmdply_cgi.h"
#include "platform/utf16.h"
#include "services/lanwalk.h"
#include "services/remote_targets.h"
#include "services/secret_box.h"

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace {

// Owns a browse list from lanwalk.
struct NetResourceRelease {
  void operator()(NetResourceEntry* first) const noexcept { FreeNetResourceList(first); }
};
using NetResourceList = std::unique_ptr<NetResourceEntry, NetResourceRelease>;

// "<NETWORK>", one NETRESOURCE a browsed entry (each handed to the page as
// it is written), "</NETWORK>"; no declaration.
void AnswerNetwork(const NetResourceList& list) {
  XmlAnswer answer;
  answer << "<NETWORK>";
  for (const NetResourceEntry* entry = list.get(); entry; entry = entry->pNext) {
    if (entry->wType == NetResourceType::kDomain)
      answer << "<NETRESOURCE TYPE=\"DOMAIN\">";
    else if (entry->wType == NetResourceType::kServer)
      answer << "<NETRESOURCE TYPE=\"SERVER\">";
    else
      answer << "<NETRESOURCE TYPE='NODE'>";
    answer << entry->wszName << "</NETRESOURCE>";
    answer.Flush();
  }
  answer << "</NETWORK>";
}

// The text of the root's first child element when it is named `name`.
std::string FirstChildText(const RequestDocument& document, const char* name) {
  const xmlNodePtr first = document.FirstChild(ChildNodes::kElements);
  return first && NameIs(reinterpret_cast<const char*>(first->name), name) ? NodeText(first)
                                                                           : std::string();
}

}  // namespace

int CRmDply::RmGetDomains() {
  TRACE_INFO("Start..");
  NetResourceEntry* first = nullptr;
  if (!EnumNetworkDomains(nullptr, &first, 0)) TRACE_ERROR("EnumNetworkDomains failed.");
  AnswerNetwork(NetResourceList(first));
  return 1;
}

int CRmDply::RmGetServers() {
  TRACE_INFO("Start..");
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kElements)) {
    XmlAnswer answer;
    answer.Declaration();
    return answer.False("The server list request cannot be read.");
  }
  NetResourceEntry* first = nullptr;
  if (!remotefields::ReadWhole(FirstChildText(document, "DomainName"), domainName_) ||
      !EnumDomainServers(domainName_, &first))
    TRACE_ERROR("EnumDomainServers failed.");
  AnswerNetwork(NetResourceList(first));
  return 1;
}

int CRmDply::RmIsConnection() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kElements))
    return answer.False("The connection request cannot be read.");
  uint32_t result = 0;
  if (remotefields::ReadWhole(FirstChildText(document, "MachineName"), machineName_))
    result = IsConnection(machineName_);
  answer << "<Response>" << result << "</Response>";
  return 1;
}

int CRmDply::RmConnect() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestPayload_, ChildNodes::kElements))
    return answer.False("The connect request cannot be read.");
  bool whole = true;
  document.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    std::string text = NodeText(node);
    if (NameIs(name, "MachineName"))
      whole = remotefields::ReadWhole(text, machineName_) && whole;
    else if (NameIs(name, "UserName"))
      whole = remotefields::ReadWhole(text, userName_) && whole;
    else if (NameIs(name, "Password"))
      whole = remotefields::ReadWhole(text, password_) && whole;
    secretbox::ClearSecret(text);
  });
  if (!whole) return answer.False("A text of the connect request is longer than its field.");
  const std::u16string machine(machineName_);
  if (!remotetargets::IsValidMachineName(platform::Utf16ToUtf8(machine)))
    return answer.False("The machine name is not a host name or an address.");
  // An account without a domain is the machine's own.
  if (std::u16string_view(userName_).find(u'\\') == std::u16string_view::npos) {
    const std::u16string local = machine + u"\\" + userName_;
    std::fill(std::begin(userName_), std::end(userName_), u'\0');
    platform::U16Copy(userName_, kPathChars, local);
  }
  const std::u16string unc = u"\\\\" + machine;
  const std::u16string share = unc + u"\\IPC$";
  const uint32_t result =
      ConnectToMachine(unc.c_str(), userName_[0] ? userName_ : nullptr, password_, share.c_str());
  explicit_bzero(password_, sizeof password_);
  if (result != 1) return answer.False(result, "ConnectToMachine failed.");
  return answer.True();
}
