// fieldkit_commands.cpp: the maps of the deployment program: the commands of
// CFieldKitCgi (req=<command>) and of CRmDply (req=1&type=<command>), in the
// console's documented order, each row naming its handler and the file of
// its page family, with the header of its answer (the standard header
// unless the row says otherwise). A pending row has its header but no
// handler yet. A command without a row gets the standard header and an
// empty body.
#include "deployment/fieldkit_cgi.h"
#include "deployment/rmdply_cgi.h"

const CommandTable* CFieldKitCgi::GetCommandTable() {
  static const CommandRow rows[] = {
      kEndRow,
  };
  static const CommandTable table = {rows};
  return &table;
}

const CommandTable* CRmDply::GetCommandTable() {
  // The network-browsing commands answer with the short header.
  // clang-format off
  static const CommandRow rows[] = {
      Command("getdomains",         &CRmDply::RmGetDomains,   AnswerHeader::kShortXmlLower),
      Command("getservers",         &CRmDply::RmGetServers,   AnswerHeader::kShortXmlLower),
      Command("isconnection",       &CRmDply::RmIsConnection, AnswerHeader::kShortXmlLower),
      Command("connect",            &CRmDply::RmConnect),
      Command("stop",               &CRmDply::RmStop),
      Command("clear",              &CRmDply::rmClear),
      Command("install",            &CRmDply::RmInstall),
      Command("refresh",            &CRmDply::RmIsInstRunning),
      Command("getIPListFromRange", &CRmDply::RmGetIPListFromRange),
      Command("reInitiateInstall",  &CRmDply::RmReinitiateInstall),
      kEndRow,
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}
