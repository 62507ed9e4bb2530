// console_json_write.cpp: writing a console's data in the JSON file form
// (format in console_data.h), fields in a fixed order, so export output is
// stable.
#include <cstdio>
#include <string>

#include "tools/consolectl/console_data.h"
#include "tools/consolectl/console_inventory.h"
#include "tools/consolectl/console_json.h"

namespace consolectl {
namespace {

// ---------------------------------------------------------------------------
// Dates and other texts
// ---------------------------------------------------------------------------

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsZero(const SYSTEMTIME& t) {
  return t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 &&
         t.wSecond == 0 && t.wMilliseconds == 0;
}

std::string CalendarText(const SYSTEMTIME& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  std::string out = text;
  if (t.wMilliseconds != 0) {
    std::snprintf(text, sizeof text, ".%03u", t.wMilliseconds);
    out += text;
  }
  return out;
}

std::string InstantText(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(y), m,
                d, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                static_cast<unsigned>(rest % 60));
  return text;
}

std::string Ipv4Text(uint32_t ip) {
  return std::to_string(ip & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) + "." +
         std::to_string((ip >> 16) & 0xFF) + "." + std::to_string(ip >> 24);
}

std::string HexText(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

Json CalendarJson(const SYSTEMTIME& t) {
  return IsZero(t) ? Json(nullptr) : Json(CalendarText(t));
}

Json ClientJson(const clientrows::ClientData& c) {
  Json j;
  j["guid"] = c.guid;
  j["group"] = c.groupId;
  j["policy"] = c.policyId ? Json(*c.policyId) : Json(nullptr);
  j["computerName"] = c.computerName;
  j["domainName"] = c.domainName;
  j["ipAddress"] = Ipv4Text(c.defaultIp);
  j["clientIp"] = Ipv4Text(c.clientIp);
  j["roamingIp"] = Ipv4Text(c.roamingIp);
  j["macAddresses"] = Json::array({c.macAddress[0], c.macAddress[1], c.macAddress[2]});
  j["installFlags"] = c.installFlags;
  j["statusFlags"] = c.statusFlags;
  j["roaming"] = c.roaming;
  j["clientAttribute"] = c.clientAttribute;
  j["osPlatform"] = c.osPlatform;
  j["platformName"] = c.platformName;
  j["avInstalled"] = c.avInstalled;
  j["installerLogSent"] = c.installerLogSent;
  j["installerLog"] = c.installerLogName;
  j["productName"] = c.productName;
  j["versionMajor"] = c.versionMajor;
  j["versionMinor"] = c.versionMinor;
  j["servicePack"] = c.servicePack;
  j["featureFlags"] = c.featureFlags;
  j["lastConnected"] = CalendarJson(c.lastConnected);
  j["installDate"] = CalendarJson(c.installDate);
  j["virusDbDate"] = CalendarJson(c.virusDbDate);
  j["lastScanTime"] = CalendarJson(c.lastScanTime);
  return j;
}

Json DlpPathsJson(const std::vector<DlpPathEntry>& paths) {
  Json out = Json::array();
  for (const auto& p : paths)
    out.push_back({{"excludeInclude", p.excludeInclude}, {"path", p.path}});
  return out;
}

Json DlpJson(const DlpOnDemandSettings& s) {
  Json j;
  j["scanType"] = s.byScanType;
  j["scanPaths"] = DlpPathsJson(s.scanPaths);
  j["exclusions"] = DlpPathsJson(s.exclusions);
  Json files = Json::array();
  for (const auto& f : s.fileTypes) {
    Json texts = Json::array();
    for (const auto& t : f.texts) texts.push_back(t);
    files.push_back({{"id", f.id}, {"name", f.name}, {"status", f.status}, {"texts", texts}});
  }
  j["fileTypes"] = files;
  Json conf = Json::array();
  for (const auto& c : s.confData) {
    Json subs = Json::array();
    for (const auto& sub : c.subCategories) {
      Json countries = Json::array();
      for (const auto& k : sub.countries)
        countries.push_back(
            {{"id", k.id}, {"name", k.name}, {"secondText", k.secondText}, {"status", k.status}});
      subs.push_back(
          {{"id", sub.id}, {"name", sub.name}, {"status", sub.status}, {"countries", countries}});
    }
    conf.push_back({{"id", c.id}, {"name", c.name}, {"status", c.status}, {"subCategories", subs}});
  }
  j["confidentialData"] = conf;
  j["matchWholeWords"] = s.matchWholeWords;
  j["matchCase"] = s.matchCase;
  Json dicts = Json::array();
  for (const auto& d : s.userDictionaries)
    dicts.push_back({{"id", d.id},
                     {"name", d.name},
                     {"words", d.words},
                     {"wordCount", d.wordCount},
                     {"status", d.status}});
  j["userDictionaries"] = dicts;
  j["scanPriority"] = s.byScanPriority;
  return j;
}

}  // namespace

std::string ConsoleJson(const ConsoleData& data) {
  Json doc;
  doc["version"] = 1;
  Json policies = Json::array();
  for (const auto& p : data.policies) policies.push_back({{"id", p.id}, {"name", p.name}});
  doc["policies"] = policies;
  Json groups = Json::array();
  for (const auto& g : data.groups)
    groups.push_back({{"id", g.id},
                      {"parent", g.parentId == 0 ? Json(nullptr) : Json(g.parentId)},
                      {"name", g.name},
                      {"guid", g.guid},
                      {"policy", g.policyId}});
  doc["groups"] = groups;
  Json admins = Json::array();
  for (const auto& a : data.admins)
    admins.push_back({{"guid", a.guid}, {"name", a.name}, {"groups", a.groups}});
  doc["administrators"] = admins;
  Json clients = Json::array();
  for (const auto& c : data.clients) clients.push_back(ClientJson(c));
  doc["clients"] = std::move(clients);
  Json actions = Json::array();
  for (const auto& a : data.actions)
    actions.push_back({{"guid", a.guid},
                       {"type", a.actionType},
                       {"status", a.actionStatus},
                       {"time", InstantText(a.actionTime)},
                       {"detail", a.actionDetail},
                       {"rollbackId", a.rollbackId}});
  doc["actions"] = actions;
  Json incidents = Json::array();
  for (const auto& i : data.incidents)
    incidents.push_back(
        {{"guid", i.clientGuid}, {"time", InstantText(i.time)}, {"virusName", i.virusName}});
  doc["incidents"] = incidents;
  Json settings = Json::array();
  for (const auto& s : data.settings)
    settings.push_back({{"type", s.settingType}, {"hex", HexText(s.bytes)}});
  doc["settings"] = settings;
  Json dlp = Json::object();
  if (data.dlpStored) dlp["stored"] = DlpJson(*data.dlpStored);
  if (data.dlpAlternative) dlp["alternative"] = DlpJson(*data.dlpAlternative);
  doc["dlp"] = dlp;
  if (data.patchScanNow)
    doc["patchScanNow"] = {{"scanMode", data.patchScanNow->byScanMode},
                           {"scanPriority", data.patchScanNow->byScanPriority}};
  Json servers = Json::array();
  for (const auto& server : data.patchServers)
    servers.push_back({{"id", server.serverId},
                       {"settingsHex", HexText(server.settings)},
                       {"summaryHex", HexText(server.summary)}});
  doc["patchServers"] = servers;
  if (data.uploadInfo) doc["uploadInfo"] = {{"hex", HexText(*data.uploadInfo)}};
  doc["inventory"] = InventoryJson(data.inventory);
  // Stored text that is not UTF-8 (written by something else) is replaced
  // rather than failing the whole export.
  return doc.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
}

}  // namespace consolectl
