// signin_cgi.h: the sign-in program's request class. An administrator signs
// in with an account name and password (POST) and gets a login session: its
// number in the answer, for the pages' requests, and its secret in a cookie
// the browser sends with every request below /cgi-bin/, which the other two
// programs require of such a session. The signed-in page also gets the
// payload key; a page reloaded later asks for it again with its session and
// cookie. Sign-out ends the session and clears the cookie.
#pragma once

#include <optional>
#include <string>

#include "common/cgi.h"

class CSignInCgi : public CCGI {
 public:
  CSignInCgi();

  const CommandTable* GetCommandTable() override;
  // Each handler writes its own header (one of them sets the cookie).
  void ResponseHTTPHeader(const CommandRow* row) override;

  // signin_handlers.cpp
  int SignIn();
  int SessionKey();
  int SignOut();

 private:
  // The header lines, a cookie line among them when given, and the blank line.
  void WriteHeader(const std::string& cookieLine);
  // The attributes every cookie line of this program carries.
  std::string CookieAttributes() const;
  // Whether a browser's post came from the console's own pages (same-origin
  // Origin, Sec-Fetch-Site same-origin or none), or from no browser at all.
  bool FromOwnPages() const;

  bool post_ = false;
  bool https_ = false;
  std::optional<std::string> fetchSite_;  // Sec-Fetch-Site
  std::optional<std::string> origin_;     // Origin
  std::optional<std::string> host_;       // Host
};
