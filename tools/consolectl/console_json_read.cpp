// console_json_read.cpp: reading the JSON file form of a console's data
// (format in console_data.h) field by field, each entry checked as it is
// read so the first bad field is the one reported.
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "tools/consolectl/console_check.h"
#include "tools/consolectl/console_data.h"
#include "tools/consolectl/console_inventory.h"
#include "tools/consolectl/console_json.h"

namespace consolectl {
namespace {

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads "YYYY-MM-DD HH:MM:SS[.mmm]" (a 4- or 5-digit year) into numbers;
// false when the text has another shape.
bool SplitDateTime(std::string_view text, unsigned v[7]) {
  static constexpr char kSeps[] = {'-', '-', ' ', ':', ':', '.'};
  static constexpr size_t kMinDigits[] = {4, 2, 2, 2, 2, 2, 3};
  static constexpr size_t kMaxDigits[] = {5, 2, 2, 2, 2, 2, 3};
  size_t i = 0;
  for (int field = 0; field < 7; ++field) {
    if (field > 0) {
      if (i == text.size() && field == 6) {
        v[6] = 0;
        return true;
      }
      if (i >= text.size() || text[i] != kSeps[field - 1]) return false;
      ++i;
    }
    size_t digits = 0;
    v[field] = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < kMaxDigits[field]) {
      v[field] = v[field] * 10 + static_cast<unsigned>(text[i++] - '0');
      ++digits;
    }
    if (digits < kMinDigits[field]) return false;
  }
  return i == text.size();
}

// ---------------------------------------------------------------------------
// Reading: one node at its path
// ---------------------------------------------------------------------------

struct Node {
  const Json& json;
  std::string path;
};

std::string Indexed(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// An object whose keys must be among `known`; Get() finds a member.
class Object {
 public:
  Object(const Node& node, std::initializer_list<std::string_view> known) : node_(node) {
    if (!node.json.is_object()) ThrowBad(node.path, "not an object");
    for (const auto& item : node.json.items()) {
      bool ok = false;
      for (std::string_view k : known) ok = ok || item.key() == k;
      if (!ok) ThrowBad(Path(item.key()), "unknown field");
    }
  }
  std::string Path(std::string_view key) const {
    return node_.path.empty() ? std::string(key) : node_.path + "." + std::string(key);
  }
  // The member, or nullptr when absent.
  const Json* Find(std::string_view key) const {
    const auto it = node_.json.find(std::string(key));
    return it == node_.json.end() ? nullptr : &*it;
  }
  Node Required(std::string_view key) const {
    const Json* j = Find(key);
    if (!j) ThrowBad(Path(key), "missing");
    return {*j, Path(key)};
  }

 private:
  const Node& node_;
};

uint64_t Unsigned(const Node& n, uint64_t max) {
  // A negative number parses as number_integer, never number_unsigned.
  if (!n.json.is_number_unsigned() || n.json.get<uint64_t>() > max)
    ThrowBad(n.path, "not a whole number from 0 to " + std::to_string(max));
  return n.json.get<uint64_t>();
}

template <typename T>
void ReadUnsigned(const Object& o, std::string_view key, T& out) {
  if (const Json* j = o.Find(key))
    out = static_cast<T>(Unsigned({*j, o.Path(key)}, std::numeric_limits<T>::max()));
}

std::string Text(const Node& n) {
  if (!n.json.is_string()) ThrowBad(n.path, "not a text");
  const std::string& s = n.json.get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) ThrowBad(n.path, "holds a NUL character");
  return s;
}

void ReadText(const Object& o, std::string_view key, std::string& out) {
  if (const Json* j = o.Find(key)) out = Text({*j, o.Path(key)});
}

const Json& Array(const Node& n) {
  if (!n.json.is_array()) ThrowBad(n.path, "not a list");
  return n.json;
}

uint32_t Ipv4(const Node& n) {
  const std::string text = Text(n);
  uint32_t value = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') ThrowBad(n.path, "not an IPv4 address");
      ++i;
    }
    unsigned number = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      number = number * 10 + static_cast<unsigned>(text[i++] - '0');
      ++digits;
    }
    if (digits == 0 || number > 255) ThrowBad(n.path, "not an IPv4 address");
    value |= number << (8 * part);
  }
  if (i != text.size()) ThrowBad(n.path, "not an IPv4 address");
  return value;
}

SYSTEMTIME Calendar(const Node& n) {
  SYSTEMTIME t{};
  if (n.json.is_null()) return t;
  unsigned v[7];
  if (!n.json.is_string() || !SplitDateTime(n.json.get_ref<const std::string&>(), v))
    ThrowBad(n.path, "not a date \"YYYY-MM-DD HH:MM:SS\" or null");
  // The store's range: the days of a month are not checked against it, as
  // the client's own reading is kept whatever it was.
  if (v[0] < 1601 || v[0] > 30827 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 ||
      v[4] > 59 || v[5] > 59)
    ThrowBad(n.path, "date out of range");
  t.wYear = static_cast<uint16_t>(v[0]);
  t.wMonth = static_cast<uint16_t>(v[1]);
  t.wDay = static_cast<uint16_t>(v[2]);
  t.wHour = static_cast<uint16_t>(v[3]);
  t.wMinute = static_cast<uint16_t>(v[4]);
  t.wSecond = static_cast<uint16_t>(v[5]);
  t.wMilliseconds = static_cast<uint16_t>(v[6]);
  return t;
}

int64_t Instant(const Node& n) {
  unsigned v[7];
  if (!n.json.is_string() || !SplitDateTime(n.json.get_ref<const std::string&>(), v) || v[6] != 0 ||
      n.json.get_ref<const std::string&>().size() > 19)
    ThrowBad(n.path, "not a UTC time \"YYYY-MM-DD HH:MM:SS\"");
  static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (v[0] % 4 == 0 && v[0] % 100 != 0) || v[0] % 400 == 0;
  if (v[0] < 1970 || v[0] > 9999 || v[1] < 1 || v[1] > 12 || v[2] < 1 ||
      v[2] > kMonthDays[v[1] - 1] || (v[1] == 2 && v[2] == 29 && !leap) || v[3] > 23 || v[4] > 59 ||
      v[5] > 59)
    ThrowBad(n.path, "time out of range (1970 to 9999, a real day)");
  return DaysFromCivil(v[0], v[1], v[2]) * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
}

std::string Hex(const Node& n) {
  const std::string text = Text(n);
  if (text.size() % 2 != 0) ThrowBad(n.path, "not hexadecimal bytes (odd number of digits)");
  std::string bytes;
  const auto digit = [&](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    ThrowBad(n.path, "not hexadecimal bytes");
  };
  for (size_t i = 0; i < text.size(); i += 2)
    bytes += static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1]));
  return bytes;
}

// ---------------------------------------------------------------------------
// Reading the sections
// ---------------------------------------------------------------------------

PolicyData ReadPolicy(const Node& n) {
  const Object o(n, {"id", "name"});
  PolicyData p;
  p.id = static_cast<uint16_t>(Unsigned(o.Required("id"), 65535));
  p.name = Text(o.Required("name"));
  return p;
}

teamrules::GroupData ReadGroup(const Node& n, bool* hasParent) {
  const Object o(n, {"id", "parent", "name", "guid", "policy"});
  teamrules::GroupData g;
  g.id = static_cast<uint16_t>(Unsigned(o.Required("id"), 65535));
  const Json* parent = o.Find("parent");
  *hasParent = parent && !parent->is_null();
  if (*hasParent) g.parentId = static_cast<uint16_t>(Unsigned({*parent, o.Path("parent")}, 65535));
  g.name = Text(o.Required("name"));
  g.guid = Text(o.Required("guid"));
  ReadUnsigned(o, "policy", g.policyId);
  return g;
}

AdminData ReadAdmin(const Node& n) {
  const Object o(n, {"guid", "name", "groups"});
  AdminData a;
  a.guid = Text(o.Required("guid"));
  ReadText(o, "name", a.name);
  if (const Json* groups = o.Find("groups")) {
    const Node list{*groups, o.Path("groups")};
    const Json& items = Array(list);
    for (size_t i = 0; i < items.size(); ++i)
      a.groups.push_back(static_cast<uint16_t>(Unsigned({items[i], Indexed(list.path, i)}, 65535)));
  }
  return a;
}

clientrows::ClientData ReadClient(const Node& n) {
  const Object o(n, {"guid",
                     "group",
                     "policy",
                     "computerName",
                     "domainName",
                     "ipAddress",
                     "clientIp",
                     "roamingIp",
                     "macAddresses",
                     "installFlags",
                     "statusFlags",
                     "roaming",
                     "clientAttribute",
                     "osPlatform",
                     "platformName",
                     "avInstalled",
                     "installerLogSent",
                     "installerLog",
                     "productName",
                     "versionMajor",
                     "versionMinor",
                     "servicePack",
                     "featureFlags",
                     "lastConnected",
                     "installDate",
                     "virusDbDate",
                     "lastScanTime"});
  clientrows::ClientData c;
  c.guid = Text(o.Required("guid"));
  ReadUnsigned(o, "group", c.groupId);
  if (const Json* policy = o.Find("policy"); policy && !policy->is_null())
    c.policyId = static_cast<uint16_t>(Unsigned({*policy, o.Path("policy")}, 65535));
  ReadText(o, "computerName", c.computerName);
  ReadText(o, "domainName", c.domainName);
  const auto ip = [&](std::string_view key, uint32_t& out) {
    if (const Json* j = o.Find(key)) out = Ipv4({*j, o.Path(key)});
  };
  ip("ipAddress", c.defaultIp);
  ip("clientIp", c.clientIp);
  ip("roamingIp", c.roamingIp);
  if (const Json* macs = o.Find("macAddresses")) {
    const Node list{*macs, o.Path("macAddresses")};
    const Json& items = Array(list);
    if (items.size() > 3) ThrowBad(list.path, "more than 3 addresses");
    for (size_t i = 0; i < items.size(); ++i)
      c.macAddress[i] = Text({items[i], Indexed(list.path, i)});
  }
  ReadUnsigned(o, "installFlags", c.installFlags);
  ReadUnsigned(o, "statusFlags", c.statusFlags);
  ReadUnsigned(o, "roaming", c.roaming);
  ReadUnsigned(o, "clientAttribute", c.clientAttribute);
  if (const Json* j = o.Find("osPlatform")) {
    if (!j->is_number_integer() || j->get<int64_t>() < -32768 || j->get<int64_t>() > 32767 ||
        (j->is_number_unsigned() && j->get<uint64_t>() > 32767))
      ThrowBad(o.Path("osPlatform"), "not a whole number from -32768 to 32767");
    c.osPlatform = static_cast<int16_t>(j->get<int64_t>());
  }
  ReadText(o, "platformName", c.platformName);
  ReadUnsigned(o, "avInstalled", c.avInstalled);
  if (const Json* j = o.Find("installerLogSent")) {
    if (!j->is_boolean()) ThrowBad(o.Path("installerLogSent"), "not true or false");
    c.installerLogSent = j->get<bool>();
  }
  ReadText(o, "installerLog", c.installerLogName);
  ReadText(o, "productName", c.productName);
  ReadUnsigned(o, "versionMajor", c.versionMajor);
  ReadUnsigned(o, "versionMinor", c.versionMinor);
  ReadUnsigned(o, "servicePack", c.servicePack);
  ReadUnsigned(o, "featureFlags", c.featureFlags);
  const auto calendar = [&](std::string_view key, SYSTEMTIME& out) {
    if (const Json* j = o.Find(key)) out = Calendar({*j, o.Path(key)});
  };
  calendar("lastConnected", c.lastConnected);
  calendar("installDate", c.installDate);
  calendar("virusDbDate", c.virusDbDate);
  calendar("lastScanTime", c.lastScanTime);
  return c;
}

clientrows::ClientActionData ReadAction(const Node& n) {
  const Object o(n, {"guid", "type", "status", "time", "detail", "rollbackId"});
  clientrows::ClientActionData a;
  a.guid = Text(o.Required("guid"));
  a.actionType = static_cast<uint32_t>(Unsigned(o.Required("type"), 0xFFFFFFFF));
  ReadUnsigned(o, "status", a.actionStatus);
  a.actionTime = Instant(o.Required("time"));
  ReadUnsigned(o, "detail", a.actionDetail);
  ReadUnsigned(o, "rollbackId", a.rollbackId);
  return a;
}

incidents::VirusIncident ReadIncident(const Node& n) {
  const Object o(n, {"guid", "time", "virusName"});
  incidents::VirusIncident i;
  i.clientGuid = Text(o.Required("guid"));
  i.time = Instant(o.Required("time"));
  i.virusName = Text(o.Required("virusName"));
  return i;
}

consoleprefs::RawSetting ReadSetting(const Node& n) {
  const Object o(n, {"type", "hex"});
  consoleprefs::RawSetting s;
  s.settingType = static_cast<uint32_t>(Unsigned(o.Required("type"), 0xFFFFFFFF));
  s.recordFormat = consoleprefs::kRecordFormat;
  s.bytes = Hex(o.Required("hex"));
  return s;
}

// DLP settings: a list of objects, each read by `read`.
template <typename T, typename Read>
std::vector<T> ReadList(const Object& o, std::string_view key, Read read) {
  std::vector<T> out;
  if (const Json* j = o.Find(key)) {
    const Node list{*j, o.Path(key)};
    const Json& items = Array(list);
    for (size_t i = 0; i < items.size(); ++i)
      out.push_back(read(Node{items[i], Indexed(list.path, i)}));
  }
  return out;
}

DlpPathEntry ReadDlpPath(const Node& n) {
  const Object o(n, {"excludeInclude", "path"});
  DlpPathEntry e;
  ReadUnsigned(o, "excludeInclude", e.excludeInclude);
  ReadText(o, "path", e.path);
  return e;
}

DlpFileCategory ReadDlpFileType(const Node& n) {
  const Object o(n, {"id", "name", "status", "texts"});
  DlpFileCategory f;
  ReadUnsigned(o, "id", f.id);
  ReadText(o, "name", f.name);
  ReadUnsigned(o, "status", f.status);
  f.texts = ReadList<std::string>(o, "texts", Text);
  return f;
}

DlpCountry ReadDlpCountry(const Node& n) {
  const Object o(n, {"id", "name", "secondText", "status"});
  DlpCountry c;
  ReadUnsigned(o, "id", c.id);
  ReadText(o, "name", c.name);
  ReadText(o, "secondText", c.secondText);
  ReadUnsigned(o, "status", c.status);
  return c;
}

DlpConfSubCategory ReadDlpSubCategory(const Node& n) {
  const Object o(n, {"id", "name", "status", "countries"});
  DlpConfSubCategory s;
  ReadUnsigned(o, "id", s.id);
  ReadText(o, "name", s.name);
  ReadUnsigned(o, "status", s.status);
  s.countries = ReadList<DlpCountry>(o, "countries", ReadDlpCountry);
  return s;
}

DlpConfCategory ReadDlpConfCategory(const Node& n) {
  const Object o(n, {"id", "name", "status", "subCategories"});
  DlpConfCategory c;
  ReadUnsigned(o, "id", c.id);
  ReadText(o, "name", c.name);
  ReadUnsigned(o, "status", c.status);
  c.subCategories = ReadList<DlpConfSubCategory>(o, "subCategories", ReadDlpSubCategory);
  return c;
}

DlpDictionary ReadDlpDictionary(const Node& n) {
  const Object o(n, {"id", "name", "words", "wordCount", "status"});
  DlpDictionary d;
  ReadUnsigned(o, "id", d.id);
  ReadText(o, "name", d.name);
  ReadText(o, "words", d.words);
  ReadUnsigned(o, "wordCount", d.wordCount);
  ReadUnsigned(o, "status", d.status);
  return d;
}

DlpOnDemandSettings ReadDlp(const Node& n) {
  const Object o(n, {"scanType", "scanPaths", "exclusions", "fileTypes", "confidentialData",
                     "matchWholeWords", "matchCase", "userDictionaries", "scanPriority"});
  DlpOnDemandSettings s;
  ReadUnsigned(o, "scanType", s.byScanType);
  s.scanPaths = ReadList<DlpPathEntry>(o, "scanPaths", ReadDlpPath);
  s.exclusions = ReadList<DlpPathEntry>(o, "exclusions", ReadDlpPath);
  s.fileTypes = ReadList<DlpFileCategory>(o, "fileTypes", ReadDlpFileType);
  s.confData = ReadList<DlpConfCategory>(o, "confidentialData", ReadDlpConfCategory);
  ReadUnsigned(o, "matchWholeWords", s.matchWholeWords);
  ReadUnsigned(o, "matchCase", s.matchCase);
  s.userDictionaries = ReadList<DlpDictionary>(o, "userDictionaries", ReadDlpDictionary);
  ReadUnsigned(o, "scanPriority", s.byScanPriority);
  return s;
}

// Calls read(node, path) for each element of the list at `key`.
template <typename Read>
void EachOf(const Object& o, std::string_view key, Read read) {
  const Json* j = o.Find(key);
  if (!j) return;
  const Node list{*j, o.Path(key)};
  const Json& items = Array(list);
  for (size_t i = 0; i < items.size(); ++i) read(Node{items[i], Indexed(list.path, i)});
}

void ReadDocument(const Json& doc, ConsoleData& data) {
  const Node root{doc, ""};
  if (!doc.is_object()) ThrowBad("(document)", "not a JSON object");
  const Object o(
      root, {"version", "policies", "groups", "administrators", "clients", "actions", "incidents",
             "settings", "dlp", "patchScanNow", "patchServers", "uploadInfo", "inventory"});
  if (const Json* v = o.Find("version"); v && Unsigned({*v, "version"}, 0xFFFFFFFF) != 1)
    ThrowBad("version", "this build reads version 1 files");
  DataChecker check;
  EachOf(o, "policies", [&](const Node& n) {
    data.policies.push_back(ReadPolicy(n));
    check.Policy(data.policies.back(), n.path);
  });
  // A parent may be listed after its child: collect the ids first.
  std::set<uint16_t> groupIds;
  if (const Json* groups = o.Find("groups"); groups && groups->is_array())
    for (const Json& g : *groups)
      if (g.is_object() && g.contains("id") && g["id"].is_number_unsigned() &&
          g["id"].get<uint64_t>() <= 65535)
        groupIds.insert(static_cast<uint16_t>(g["id"].get<uint64_t>()));
  check.ExpectGroups(std::move(groupIds));
  EachOf(o, "groups", [&](const Node& n) {
    bool hasParent = false;
    data.groups.push_back(ReadGroup(n, &hasParent));
    check.Group(data.groups.back(), hasParent, n.path);
  });
  check.GroupTree(data.groups, "groups");
  EachOf(o, "administrators", [&](const Node& n) {
    data.admins.push_back(ReadAdmin(n));
    check.Admin(data.admins.back(), n.path);
  });
  EachOf(o, "clients", [&](const Node& n) {
    data.clients.push_back(ReadClient(n));
    check.Client(data.clients.back(), n.path);
  });
  EachOf(o, "actions", [&](const Node& n) {
    data.actions.push_back(ReadAction(n));
    check.Action(data.actions.back(), n.path);
  });
  EachOf(o, "incidents", [&](const Node& n) {
    data.incidents.push_back(ReadIncident(n));
    check.Incident(data.incidents.back(), n.path);
  });
  EachOf(o, "settings", [&](const Node& n) {
    data.settings.push_back(ReadSetting(n));
    check.Setting(data.settings.back(), n.path);
  });
  if (const Json* dlp = o.Find("dlp")) {
    const Node node{*dlp, "dlp"};
    const Object d(node, {"stored", "alternative"});
    if (const Json* s = d.Find("stored")) data.dlpStored = ReadDlp({*s, d.Path("stored")});
    if (const Json* a = d.Find("alternative"))
      data.dlpAlternative = ReadDlp({*a, d.Path("alternative")});
  }
  if (const Json* patch = o.Find("patchScanNow")) {
    const Node node{*patch, "patchScanNow"};
    const Object p(node, {"scanMode", "scanPriority"});
    data.patchScanNow =
        PatchScanNowSettings{static_cast<uint8_t>(Unsigned(p.Required("scanMode"), 0xFF)),
                             static_cast<uint8_t>(Unsigned(p.Required("scanPriority"), 0xFF))};
  }
  std::set<int64_t> serverIds;
  EachOf(o, "patchServers", [&](const Node& n) {
    const Object p(n, {"id", "settingsHex", "summaryHex"});
    consoleprefs::PMServerData server;
    server.serverId = static_cast<int64_t>(Unsigned(p.Required("id"), 0x7FFFFFFF));
    if (server.serverId == 0) ThrowBad(p.Path("id"), "server ids start at 1");
    if (!serverIds.insert(server.serverId).second) ThrowBad(p.Path("id"), "listed twice");
    server.settings = Hex(p.Required("settingsHex"));
    server.summary = Hex(p.Required("summaryHex"));
    if (server.settings.size() != sizeof(PMServerSettings))
      ThrowBad(p.Path("settingsHex"), std::to_string(server.settings.size()) +
                                          " bytes; server settings records are " +
                                          std::to_string(sizeof(PMServerSettings)) + " bytes");
    if (server.summary.size() != sizeof(PatchMgmtServerRecord))
      ThrowBad(p.Path("summaryHex"), std::to_string(server.summary.size()) +
                                         " bytes; server summary records are " +
                                         std::to_string(sizeof(PatchMgmtServerRecord)) + " bytes");
    data.patchServers.push_back(std::move(server));
  });
  if (const Json* upload = o.Find("uploadInfo")) {
    const Node node{*upload, "uploadInfo"};
    const Object u(node, {"hex"});
    data.uploadInfo = Hex(u.Required("hex"));
    if (data.uploadInfo->size() != kUploadInfoSize)
      ThrowBad(u.Path("hex"), std::to_string(data.uploadInfo->size()) +
                                  " bytes; the upload-information record is " +
                                  std::to_string(kUploadInfoSize) + " bytes");
  }
  EachOf(o, "inventory",
         [&](const Node& n) { data.inventory.push_back(ReadClientInventory(n.json, n.path)); });
}

}  // namespace

bool ParseConsoleJson(const std::string& text, ConsoleData& data, std::string* error) {
  data = ConsoleData{};
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 7: ...";
    // a number beyond a double ("1e999") is an out_of_range error, which
    // must not escape as a crash of the import.
    std::string what = e.what();
    const size_t at = what.find("] ");
    if (error)
      *error = "not a JSON document: " + (at == std::string::npos ? what : what.substr(at + 2));
    return false;
  }
  try {
    ReadDocument(doc, data);
  } catch (const BadField& bad) {
    if (error) *error = bad.message;
    data = ConsoleData{};
    return false;
  }
  return true;
}

bool ParseUtcTime(const std::string& text, int64_t* seconds) {
  try {
    *seconds = Instant(Node{Json(text), "time"});
  } catch (const BadField&) {
    return false;
  }
  return true;
}

}  // namespace consolectl
