// hubdesk_commands.cpp: the map of the client manager: one row per command,
// in the console's documented order, each naming its handler and the file
// of its page family. A command without a row gets the header and an empty
// body.
#include "clientmanager/hubdesk_cgi.h"

const CommandTable* CHubDeskCgi::GetCommandTable() {
  static const CommandRow rows[] = {
      {"END", nullptr},
  };
  static const CommandTable table = {rows};
  return &table;
}
