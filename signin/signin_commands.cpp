// signin_commands.cpp: the map of the sign-in program.
#include "signin/signin_cgi.h"

const CommandTable* CSignInCgi::GetCommandTable() {
  // clang-format off
  static const CommandRow rows[] = {
      Command("signin",      &CSignInCgi::SignIn,      AnswerHeader::kStandard, SessionRule::kExempt),  // signin_handlers.cpp
      Command("sessionkey",  &CSignInCgi::SessionKey),                                                  // signin_handlers.cpp
      Command("signout",     &CSignInCgi::SignOut),                                                     // signin_handlers.cpp
      kEndRow,
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}
