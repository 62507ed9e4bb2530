// ip_range_page.cpp: the addresses of a range, for the page that queues
// machines by address. A range larger than the console's limit
// (remote_install_max_range) or reversed lists nothing, so a missing or
// mistyped address can never stream four billion lines.
#include <arpa/inet.h>

#include <string>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/rmdply_cgi.h"
#include "services/remote_targets.h"

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace {

// The address as inet_addr reads it, in host order: dotted forms of one to
// four parts, octal and hexadecimal included; anything else is
// 255.255.255.255.
uint32_t InetAddr(const std::string& text) {
  in_addr address;
  if (inet_aton(text.c_str(), &address) == 0) return 0xFFFFFFFFu;
  return ntohl(address.s_addr);
}

}  // namespace

int CRmDply::RmGetIPListFromRange() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny))
    return answer.False("The address range request cannot be read.");
  uint32_t start = 0, end = 0;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "StartIP"))
      start = InetAddr(NodeText(node));
    else if (NameIs(name, "EndIP"))
      end = InetAddr(NodeText(node));
  });
  answer << "<IPList>";
  const uint64_t count = start <= end ? uint64_t{end} - start + 1 : 0;
  if (count > remotetargets::MaxRange())
    TRACE_ERROR("The range %u to %u holds more addresses than the console lists.", start, end);
  else
    for (uint64_t host = start; host < uint64_t{start} + count; ++host) {
      in_addr address;
      address.s_addr = htonl(static_cast<uint32_t>(host));
      answer << "<IP>" << pagekit::Utf8(remotetargets::DottedAddress(address)) << "</IP>";
    }
  answer << "</IPList>";
  return 1;
}
