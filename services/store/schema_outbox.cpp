// schema_outbox.cpp: the life of an agent command in the outbox, migration 6.
#include "services/store/schema.h"

namespace store {

// agent_outbox gains its lifecycle: state (queued, delivered, acknowledged,
//   succeeded, failed, cancelled, expired) with the time and reason of its
//   last change; expires_at, after which a command not yet delivered is
//   expired; request_key, the digest of the whole request (user, kind,
//   arguments, targets), so the same request retried within a window is
//   not queued twice; action_key, the digest of kind and arguments alone,
//   under which identical pending actions for the same client merge.
//   Rows made before this migration start queued, without keys, expiring a
//   week after they were made (the default lifetime).
// agent_outbox_history: every state a row has been in, oldest first.
const char* const kOutboxLifecycleSchema = R"sql(
ALTER TABLE agent_outbox ADD COLUMN state TEXT NOT NULL DEFAULT 'queued'
  CHECK (state IN ('queued', 'delivered', 'acknowledged', 'succeeded', 'failed', 'cancelled',
                   'expired'));
ALTER TABLE agent_outbox ADD COLUMN state_changed_at INTEGER;
ALTER TABLE agent_outbox ADD COLUMN state_reason TEXT;
ALTER TABLE agent_outbox ADD COLUMN expires_at INTEGER;
ALTER TABLE agent_outbox ADD COLUMN request_key TEXT;
ALTER TABLE agent_outbox ADD COLUMN action_key TEXT;
CREATE INDEX agent_outbox_by_state ON agent_outbox (state, outbox_id);
CREATE INDEX agent_outbox_by_request ON agent_outbox (request_key, created_at);
CREATE TABLE agent_outbox_history (
  history_id     INTEGER PRIMARY KEY,
  outbox_id      INTEGER NOT NULL REFERENCES agent_outbox (outbox_id) ON DELETE CASCADE,
  state          TEXT    NOT NULL,
  changed_at     INTEGER NOT NULL,
  reason         TEXT
);
CREATE INDEX agent_outbox_history_by_row ON agent_outbox_history (outbox_id, history_id);
UPDATE agent_outbox SET state_changed_at = created_at, expires_at = created_at + 604800;
INSERT INTO agent_outbox_history (outbox_id, state, changed_at, reason)
  SELECT outbox_id, 'queued', created_at, NULL FROM agent_outbox ORDER BY outbox_id;
)sql";

}  // namespace store
