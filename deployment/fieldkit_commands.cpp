// fieldkit_commands.cpp: the maps of the deployment program: the commands of
// CFieldKitCgi (req=<command>) and of CRmDply (req=1&type=<command>), in the
// console's documented order, each row naming its handler and the file of
// its page family. A command without a row gets the header and an empty body.
#include "deployment/fieldkit_cgi.h"
#include "deployment/rmdply_cgi.h"

const CommandTable* CFieldKitCgi::GetCommandTable() {
  static const CommandRow rows[] = {
      {"END", nullptr},
  };
  static const CommandTable table = {rows};
  return &table;
}

const CommandTable* CRmDply::GetCommandTable() {
  static const CommandRow rows[] = {
      {"END", nullptr},
  };
  static const CommandTable table = {rows};
  return &table;
}
