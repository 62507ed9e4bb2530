// commander_domain_user.cpp: the domain-user check of the agent-server
// library. A file of its own so that only the programs that check
// directory users link the directory client (and load libldap).
#include "services/commander.h"
#include "services/lanwalk.h"

bool AgentServerVerifyDomainUser(const char16_t* domain, const char16_t* userName,
                                 const char16_t* password, uint32_t* error) {
  // Asked of the directory itself: the agent server need not run for it.
  // Credentials are checked, never stored.
  return VerifyDirectoryUser(domain, userName, password, error);
}
