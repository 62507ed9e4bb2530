// acting_user.h: the console user on whose behalf this process acts. The
// request object names the login session once, after the session check
// passed; the user's name is read from the session on first use and kept
// for the process. The agent-server outbox, the server event log and the
// report module all read it here, so no handler has to pass it on.
#pragma once

#include <cstdint>
#include <string>

namespace actinguser {

// The session whose user acts from now on (forgets a name read before).
void SetSession(int32_t session);
// Names the user directly (tools and tests that act without a session).
void SetName(std::u16string userName);
// The acting user's name; empty when no session was named or its user is
// unknown (the failed look-up is traced by the caller's library).
const std::u16string& Name();
// The same as UTF-8.
const std::string& NameUtf8();

}  // namespace actinguser
