// schema_inventory.cpp: the asset inventory the agents report per client:
// which sections a client reported, its system and hardware, the lists
// inside them (accounts, memory slots, disks and volumes, devices, network
// adapters and their addresses, printers), its installed programs and its
// installed updates.
#include "services/store/schema.h"

namespace store {

// Every row belongs to a client and goes with it (ON DELETE CASCADE), so a
// removed client leaves no inventory behind. asset_reports.sections says
// which sections the client reported (1 system, 2 hardware, 4 programs,
// 8 updates): a reported list may be empty, which is not the same as a
// list never reported. Instants (dates, log-ons, installations) are
// seconds since 1970 UTC, -1 when unknown; sizes are bytes; versions are
// dotted text of up to four numbers. List rows keep the client's order in
// `seq`.
const char* const kInventorySchema = R"sql(
CREATE TABLE asset_reports (
  guid         TEXT    NOT NULL PRIMARY KEY REFERENCES clients(guid) ON DELETE CASCADE,
  sections     INTEGER NOT NULL DEFAULT 0,
  reported_at  INTEGER NOT NULL DEFAULT -1
);

CREATE TABLE asset_systems (
  guid              TEXT    NOT NULL PRIMARY KEY REFERENCES clients(guid) ON DELETE CASCADE,
  computer_name     TEXT    NOT NULL DEFAULT '',
  domain_name       TEXT    NOT NULL DEFAULT '',
  os_name           TEXT    NOT NULL DEFAULT '',
  os_version        TEXT    NOT NULL DEFAULT '',
  service_pack      INTEGER NOT NULL DEFAULT 0,
  system_type       TEXT    NOT NULL DEFAULT '',
  os_manufacturer   TEXT    NOT NULL DEFAULT '',
  product_key       TEXT    NOT NULL DEFAULT '',
  system_on         INTEGER NOT NULL DEFAULT -1,
  last_system_off   INTEGER NOT NULL DEFAULT -1
);

CREATE TABLE asset_accounts (
  guid         TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq          INTEGER NOT NULL,
  user_name    TEXT    NOT NULL,
  account_type INTEGER NOT NULL DEFAULT 0,
  last_logon   INTEGER NOT NULL DEFAULT -1,
  status       INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, seq)
);

CREATE TABLE asset_hardware (
  guid               TEXT    NOT NULL PRIMARY KEY REFERENCES clients(guid) ON DELETE CASCADE,
  manufacturer       TEXT    NOT NULL DEFAULT '',
  model              TEXT    NOT NULL DEFAULT '',
  board              TEXT    NOT NULL DEFAULT '',
  board_serial       TEXT    NOT NULL DEFAULT '',
  cpu_count          INTEGER NOT NULL DEFAULT 0,
  cpu_vendor         TEXT    NOT NULL DEFAULT '',
  cpu_name           TEXT    NOT NULL DEFAULT '',
  cpu_frequency      TEXT    NOT NULL DEFAULT '',
  cpu_version        TEXT    NOT NULL DEFAULT '',
  physical_memory    BIGINT  NOT NULL DEFAULT 0,
  virtual_memory     BIGINT  NOT NULL DEFAULT 0,
  bios_manufacturer  TEXT    NOT NULL DEFAULT '',
  bios_version       TEXT    NOT NULL DEFAULT '',
  bios_date          INTEGER NOT NULL DEFAULT -1
);

CREATE TABLE asset_memory_slots (
  guid      TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq       INTEGER NOT NULL,
  slot_name TEXT    NOT NULL DEFAULT '',
  capacity  BIGINT  NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, seq)
);

CREATE TABLE asset_disks (
  guid        TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq         INTEGER NOT NULL,
  disk_index  INTEGER NOT NULL DEFAULT 0,
  disk_type   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, seq)
);

CREATE TABLE asset_volumes (
  guid         TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  disk_seq     INTEGER NOT NULL,
  seq          INTEGER NOT NULL,
  volume_name  TEXT    NOT NULL DEFAULT '',
  file_system  TEXT    NOT NULL DEFAULT '',
  capacity     BIGINT  NOT NULL DEFAULT 0,
  free_space   BIGINT  NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, disk_seq, seq)
);

-- Devices named by one text (kind 1 video, 2 sound, 3 optical drive,
-- 4 monitor) or two (kind 5 printer: name and location).
CREATE TABLE asset_devices (
  guid      TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  kind      INTEGER NOT NULL,
  seq       INTEGER NOT NULL,
  name      TEXT    NOT NULL DEFAULT '',
  location  TEXT    NOT NULL DEFAULT '',
  PRIMARY KEY (guid, kind, seq)
);

CREATE TABLE asset_adapters (
  guid              TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq               INTEGER NOT NULL,
  adapter_name      TEXT    NOT NULL DEFAULT '',
  description       TEXT    NOT NULL DEFAULT '',
  physical_address  TEXT    NOT NULL DEFAULT '',
  dhcp_enabled      INTEGER NOT NULL DEFAULT 0,
  autoconf_enabled  INTEGER NOT NULL DEFAULT 0,
  netbios_enabled   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, seq)
);

-- An adapter's address lists (kind 1 IPv4, 2 IPv6, 3 subnet mask, 4 IPv4
-- gateway, 5 IPv6 gateway, 6 IPv4 DNS server, 7 IPv6 DNS server, 8 WINS).
CREATE TABLE asset_adapter_addresses (
  guid         TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  adapter_seq  INTEGER NOT NULL,
  kind         INTEGER NOT NULL,
  seq          INTEGER NOT NULL,
  address      TEXT    NOT NULL,
  PRIMARY KEY (guid, adapter_seq, kind, seq)
);

CREATE TABLE asset_programs (
  guid            TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq             INTEGER NOT NULL,
  name            TEXT    NOT NULL DEFAULT '',
  publisher       TEXT    NOT NULL DEFAULT '',
  size_bytes      BIGINT  NOT NULL DEFAULT 0,
  version         TEXT    NOT NULL DEFAULT '',
  installed_on    INTEGER NOT NULL DEFAULT -1,
  product_key     TEXT    NOT NULL DEFAULT '',
  license_status  INTEGER NOT NULL DEFAULT 99999,
  PRIMARY KEY (guid, seq)
);

CREATE TABLE asset_updates (
  guid          TEXT    NOT NULL REFERENCES clients(guid) ON DELETE CASCADE,
  seq           INTEGER NOT NULL,
  name          TEXT    NOT NULL DEFAULT '',
  publisher     TEXT    NOT NULL DEFAULT '',
  installed_on  INTEGER NOT NULL DEFAULT -1,
  PRIMARY KEY (guid, seq)
);
)sql";

}  // namespace store
