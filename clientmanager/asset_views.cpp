// asset_views.cpp: the asset inventory pages of the client manager: the
// whole inventory of one client as a document ("GetAssetDetails") and the
// clients of a group with a few inventory columns as a script-array list
// ("GetClientsForAssets"). Checks and answers only; the inventory lives in
// the inventory library.
//
// These pages walk every child node of the request's root (ChildNodes::kAny).
// Inventory texts go out in the entity form the pages read (EntityText: the
// percent sign as "&#37;" too); the sizes, versions and dates this program
// formats itself are page-escaped.
#include <string>

#include "clientmanager/asset_texts.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/format_text.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "services/inventory.h"

using pagekit::ChildNodes;
using pagekit::EntityText;
using pagekit::NameIs;
using pagekit::RequestDocument;
using pagekit::Utf8;
using pagekit::XmlAnswer;

namespace {

std::string VersionText(const AssetVersion& v) {
  return FormatVersionString(v.parts[0], v.parts[1], v.parts[2], v.parts[3]);
}

// "-" in place of an empty text.
EntityText OrDash(const std::string& text) {
  return EntityText(text.empty() ? std::string_view("-") : std::string_view(text));
}

void PrintSystem(const AssetSystem& s, XmlAnswer& answer) {
  answer << "<SystemInfo>";
  answer.Element("ComputerName", EntityText(s.computerName));
  answer.Element("Domain", EntityText(s.domain));
  answer << "<OSDetails>";
  answer.Element("Name", EntityText(s.osName));
  answer.Element("Version", Utf8(VersionText(s.osVersion)));
  answer.Element("ServicePack", s.servicePack);
  answer.Element("SystemType", EntityText(s.systemType));
  answer.Element("Manufacturer", EntityText(s.osManufacturer));
  answer.Element("ActKey", EntityText(s.productKey));
  answer << "</OSDetails><LocalUserAccounts>";
  for (const AssetAccount& a : s.accounts) {
    answer << "<Accounts>";
    answer.Element("UserName", EntityText(a.userName));
    answer.Element("Type", a.type);
    answer.Element("LastLogon", Utf8(AssetDateTime(a.lastLogon)));
    answer.Element("Status", a.status);
    answer << "</Accounts>";
  }
  answer << "</LocalUserAccounts>";
  answer.Element("SysOnDate", Utf8(AssetDateTime(s.systemOn)));
  answer.Element("LastSysOffDate", Utf8(AssetDateTime(s.lastSystemOff)));
  answer << "</SystemInfo>";
}

// "<Outer>" then "<Inner>value</Inner>" per value, then "</Outer>".
template <typename Values>
void PrintList(pagekit::FixedText open, pagekit::FixedText element, pagekit::FixedText close,
               const Values& values, XmlAnswer& answer) {
  answer << open;
  for (const std::string& value : values) answer.Element(element, EntityText(value));
  answer << close;
}

void PrintAdapter(const AssetNetworkAdapter& a, XmlAnswer& answer) {
  answer << "<NetworkAdapterInfo>";
  answer.Element("AdapterName", EntityText(a.name));
  answer.Element("Description", EntityText(a.description));
  answer.Element("PhysicalAddress", EntityText(a.physicalAddress));
  answer.Element("IsDHCPEnabled", a.dhcpEnabled);
  answer.Element("IsAutoConfEnabled", a.autoConfEnabled);
  answer.Element("IsNetBiosOverTcpIp", a.netBiosOverTcpIp);
  answer << "<IPAddress>";
  PrintList("<IPv4>", "Address", "</IPv4>", a.ipv4, answer);
  PrintList("<IPv6>", "Address", "</IPv6>", a.ipv6, answer);
  answer << "</IPAddress>";
  PrintList("<SubnetMask>", "Address", "</SubnetMask>", a.subnetMasks, answer);
  answer << "<DefaultGateway>";
  PrintList("<IPv4Gateways>", "Gateway", "</IPv4Gateways>", a.ipv4Gateways, answer);
  PrintList("<IPv6Gateways>", "Gateway", "</IPv6Gateways>", a.ipv6Gateways, answer);
  answer << "</DefaultGateway><DNSServer>";
  PrintList("<IPv4DNSServers>", "Server", "</IPv4DNSServers>", a.ipv4DnsServers, answer);
  PrintList("<IPv6DNSServers>", "Server", "</IPv6DNSServers>", a.ipv6DnsServers, answer);
  answer << "</DNSServer>";
  PrintList("<WinsServer>", "Server", "</WinsServer>", a.winsServers, answer);
  answer << "</NetworkAdapterInfo>";
}

void PrintHardware(const AssetHardware& h, const SizeFormatter& size, XmlAnswer& answer) {
  answer << "<HardwareInfo>";
  answer.Element("SysManufacturer", EntityText(h.manufacturer));
  answer.Element("SysModel", EntityText(h.model));
  answer << "<CircuitBoard>";
  answer.Element("Board", EntityText(h.board));
  answer.Element("SrNumber", EntityText(h.boardSerial));
  answer << "</CircuitBoard><Processor>";
  answer.Element("Count", h.cpuCount);
  answer.Element("Vendor", EntityText(h.cpuVendor));
  answer.Element("Name", EntityText(h.cpuName));
  answer.Element("Frequency", EntityText(h.cpuFrequency));
  answer.Element("Version", EntityText(h.cpuVersion));
  answer << "</Processor><Memory><Physical Size=\"" << Utf8(size(h.physicalMemory)) << "\">";
  for (const AssetMemorySlot& slot : h.memorySlots) {
    answer << "<Slot>";
    answer.Element("SlotName", EntityText(slot.name));
    answer.Element("Capacity", Utf8(size(slot.capacity)));
    answer << "</Slot>";
  }
  answer << "</Physical><Virtual Size=\"" << Utf8(size(h.virtualMemory)) << "\"/></Memory>";
  answer << "<Storage>";
  for (const AssetDisk& disk : h.disks) {
    answer << "<DiskInfo DiskIndex=\"" << disk.index << "\" DiskType=\"" << disk.type << "\">";
    for (const AssetVolume& v : disk.volumes) {
      answer << "<VolumeInfo>";
      answer.Element("VolumeName", EntityText(v.name));
      answer.Element("FileSystem", EntityText(v.fileSystem));
      answer.Element("Capacity", Utf8(size(v.capacity)));
      answer.Element("FreeSpace", Utf8(size(v.freeSpace)));
      answer << "</VolumeInfo>";
    }
    answer << "</DiskInfo>";
  }
  answer << "</Storage><BIOSInfo>";
  answer.Element("Manufacturer", EntityText(h.biosManufacturer));
  answer.Element("Version", EntityText(h.biosVersion));
  answer.Element("Date", Utf8(AssetDate(h.biosDate)));
  answer << "</BIOSInfo>";
  PrintList("<VideoAdapters>", "VideoAdapter", "</VideoAdapters>", h.videoAdapters, answer);
  PrintList("<SoundAdapters>", "SoundAdapter", "</SoundAdapters>", h.soundAdapters, answer);
  answer << "<NetworkAdapters>";
  for (const AssetNetworkAdapter& a : h.networkAdapters) PrintAdapter(a, answer);
  answer << "</NetworkAdapters>";
  PrintList("<OpticalDrive>", "Drive", "</OpticalDrive>", h.opticalDrives, answer);
  PrintList("<Monitors>", "Monitor", "</Monitors>", h.monitors, answer);
  answer << "<Printers>";
  for (const AssetPrinter& p : h.printers) {
    answer << "<PrinterInfo>";
    answer.Element("Name", EntityText(p.name));
    answer.Element("Location", EntityText(p.location));
    answer << "</PrinterInfo>";
  }
  answer << "</Printers></HardwareInfo>";
}

void PrintSoftware(const AssetSoftwareList& programs, const SizeFormatter& size,
                   const LicenceNames& licences, XmlAnswer& answer) {
  answer << "<SoftwareInstalled>";
  for (const AssetProgram& p : programs) {
    answer << "<Software>";
    answer.Element("Name", EntityText(p.name));
    answer.Element("Publisher", OrDash(p.publisher));
    answer.Element("Size", Utf8(p.size > 0 ? size(p.size) : std::string("-")));
    answer.Element("Version", Utf8(VersionText(p.version)));
    answer.Element("InstalledOn", Utf8(AssetDate(p.installedOn)));
    answer.Element("ActKey", OrDash(p.productKey));
    answer.Element("LicenseStatus", licences.Name(p.licenseStatus));
    answer.Element("LicenseStatusId", LicenceNames::Id(p.licenseStatus));
    answer << "</Software>";
  }
  answer << "</SoftwareInstalled>";
}

void PrintUpdates(const AssetUpdateList& updates, XmlAnswer& answer) {
  answer << "<UpdatesInstalled>";
  for (const AssetUpdate& u : updates) {
    answer << "<Update>";
    answer.Element("Name", EntityText(u.name));
    answer.Element("Publisher", OrDash(u.publisher));
    answer.Element("InstalledOn", Utf8(AssetDate(u.installedOn)));
    answer << "</Update>";
  }
  answer << "</UpdatesInstalled>";
}

}  // namespace

int CHubDeskCgi::PrintXMLForAssetDetails() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny)) {
    TRACE_ERROR("The asset request cannot be read.");
    answer << "<AssetDetails>FALSE</AssetDetails>";
    return 0;
  }
  std::string guid;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "ClientGUID")) guid = pagekit::NodeText(node);
  });
  // A longer GUID names no client: cut, it could name another one.
  if (guid.size() > inventory::kGuidMax) {
    TRACE_ERROR("Client GUID longer than %zu bytes.", inventory::kGuidMax);
    answer << "<AssetDetails>FALSE</AssetDetails>";
    return 0;
  }
  TRACE_INFO("Inputs::Client GUID:(%s).", guid.c_str());
  inventory::SystemAssets assets;
  uint32_t error = 0;
  if (!GetSystemAssets(guid.c_str(), kAssetAllSections, &assets.system, &assets.hardware,
                       &assets.software, &assets.updates, &error)) {
    TRACE_ERROR("GetSystemAssets() failed. Errorcode(%lu)", static_cast<unsigned long>(error));
    if (error == service::kErrUnreachable)
      answer << pagekit::kUnreachableReply;
    else
      answer << "<AssetDetails>FALSE</AssetDetails>";
    return 0;
  }
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) TRACE_ERROR("LoadUistringsDll() failed; English texts are used.");
  const SizeFormatter size(strings);
  answer << "<AssetDetails>";
  if (assets.system) PrintSystem(*assets.system, answer);
  if (assets.hardware) PrintHardware(*assets.hardware, size, answer);
  if (assets.software) PrintSoftware(*assets.software, size, LicenceNames(strings), answer);
  if (assets.updates) PrintUpdates(*assets.updates, answer);
  answer << "</AssetDetails>";
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::PrintXMLForAssetMgmtClientList() {
  TRACE_INFO("Start..");
  // Whole: a read that fails after some rows still answers the empty list.
  pagekit::ListAnswer answer(pagekit::Delivery::kWhole, pagekit::ListAnswer::kUnbounded);
  RequestDocument document;
  if (!document.Open(requestXml_, ChildNodes::kAny)) {
    answer.Empty("The asset client list request cannot be read.");
    answer.Flush();
    return 0;
  }
  int32_t groupValue = 0, showOffline = 0, showSubGroups = 0;
  std::string pageName;
  document.ForEachChild(ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "GroupID"))
      groupValue = pagekit::AtoiNode(node);
    else if (NameIs(name, "PageName"))
      pageName = pagekit::CutUtf8(pagekit::NodeText(node), 259);
    else if (NameIs(name, "ShowOfflineClients"))
      showOffline = pagekit::AtoiNode(node);
    else if (NameIs(name, "ShowSubGroups"))
      showSubGroups = pagekit::AtoiNode(node);
  });
  TRACE_INFO("Inputs::Group ID:(%d), Page:(%s), Show offline:(%d), Show sub-groups:(%d).",
             groupValue, pageName.c_str(), showOffline, showSubGroups);
  uint16_t groupId = 0;
  if (!pagekit::ReadObjectId(groupValue, &groupId)) {
    answer.Empty("Group id out of range.");
    answer.Flush();
    return 0;
  }
  // The root group lists the clients of the whole tree.
  const uint8_t subGroups = groupId == 0 || showSubGroups != 0 ? 1 : 0;
  answer << "[[";
  bool first = true;
  uint32_t error = 0;
  const bool listed = inventory::VisitClientsInfo(
      groupId, subGroups,
      [&](const AssetClientInfo& c) {
        if (!first) answer << ",";
        first = false;
        // The page reads the names in the entity form; the GUID and the
        // address, which it takes as they are, only list-escaped.
        answer << "[";
        answer.Item(Utf8(c.guid)) << ",";
        answer.Item(EntityText(c.computerName)) << ",";
        if (c.groupName.empty())
          answer << "'ORB Console',";
        else
          answer.Item(EntityText(c.groupName)) << ",";
        answer.Item(EntityText(c.domain)) << ",";
        answer.Item(EntityText(c.osName)) << ",";
        answer.Item(Utf8(c.address)) << ",";
        answer.Item(EntityText(c.model)) << "]";
        return true;
      },
      &error);
  if (!listed || first) {
    answer.Empty(listed ? "No client in the group." : "AMGetClientsInfoGroupWise() failed.");
    answer.Flush();
    return 0;
  }
  answer << "],[],[],[]]";
  answer.Flush();
  TRACE_INFO("End.");
  return 1;
}
