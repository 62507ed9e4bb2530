// asset_downloads.cpp: the asset inventory downloads: the inventory columns
// of a group's clients as a table ("DownloadAssetMgmtInCsv") and the whole
// inventory of one client as a readable report ("DownloadAssetDetailsInCsv"),
// both UTF-16 lines after the byte-order mark that the header step wrote.
// The table is streamed from the database row by row; labels, licence
// names and the size and date formatters are read once per download.
#include <string>
#include <vector>

#include "clientmanager/asset_texts.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/download_answer.h"
#include "common/format_text.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "common/uistrings.h"
#include "platform/utf16.h"
#include "services/inventory.h"

using pagekit::DownloadAnswer;

namespace {

// The client table's columns.
constexpr AssetLabel kTableColumns[] = {
    {3067, u"Endpoint Name"},
    {3070, u"Domain"},
    {3071, u"IP Address"},
    {3068, u"Group"},
    {3069, u"Policy"},
    {4103, u"Operating System"},
    {124, u"OS Product Key"},
    {4051, u"System Model"},
    {4050, u"System Manufacturer"},
    {4052, u" Main Circuit Board"},
    {4110, u"Processor"},
    {4109, u"RAM"},
    {4153, u"Total Hard Disk Size"},
    {4154, u"Total Free Space"},
    {4047, u"System Turn ON Date and Time"},
    {4048, u"Last System Shutdown Date and Time"},
};

// The report's labels.
namespace label {
constexpr AssetLabel kSystemInformation{4030, u"System Information"};
constexpr AssetLabel kComputerName{3136, u"Computer Name"};
constexpr AssetLabel kDomain{3070, u"Domain"};
constexpr AssetLabel kWorkgroup{4031, u"Workgroup"};
constexpr AssetLabel kOsDetails{4032, u"Operating System details"};
constexpr AssetLabel kName{4033, u"Name"};
constexpr AssetLabel kVersion{4034, u"Version"};
constexpr AssetLabel kServicePack{4035, u"Service Pack:"};
constexpr AssetLabel kSystemType{4036, u"System Type:"};
constexpr AssetLabel kManufacturer{4037, u"Manufacturer:"};
constexpr AssetLabel kOsProductKey{122, u"OS Product Key:"};
constexpr AssetLabel kAccounts{4038, u"Local Users Accounts"};
constexpr AssetLabel kUserName{4039, u"User Name"};
constexpr AssetLabel kType{4040, u"Type"};
constexpr AssetLabel kLastLoggedOn{4041, u"Last logged on"};
constexpr AssetLabel kAccountStatus{4042, u"Account Status"};
constexpr AssetLabel kGuest{4043, u"Guest"};
constexpr AssetLabel kStandard{4044, u"Standard"};
constexpr AssetLabel kAdministrator{4045, u"Administrator"};
constexpr AssetLabel kEnabled{3058, u"Enabled"};
constexpr AssetLabel kDisabled{3059, u"Disabled"};
constexpr AssetLabel kSystemOn{4047, u"System Turn ON Date and Time"};
constexpr AssetLabel kSystemOff{4048, u"Last System Shutdown Date and Time"};
constexpr AssetLabel kHardwareInformation{4049, u"Hardware Information"};
constexpr AssetLabel kSystemManufacturer{4050, u"System Manufacturer"};
constexpr AssetLabel kSystemModel{4051, u"System Model"};
constexpr AssetLabel kBoardGroup{4052, u"Main Circuit Board"};
constexpr AssetLabel kBoard{4053, u"Board:"};
constexpr AssetLabel kSerialNumber{4054, u"Serial Number:"};
constexpr AssetLabel kProcessor{4055, u"Processor"};
constexpr AssetLabel kCount{4056, u"Count:"};
constexpr AssetLabel kVendor{4057, u"Vendor:"};
constexpr AssetLabel kFrequency{4058, u"Frequency:"};
constexpr AssetLabel kMemory{4059, u"Memory"};
constexpr AssetLabel kPhysical{4060, u"Physical:"};
constexpr AssetLabel kVirtual{4061, u"Virtual:"};
constexpr AssetLabel kStorage{4062, u"Storage"};
constexpr AssetLabel kDiskManagement{4063, u"Disk Management"};
constexpr AssetLabel kDisk{4064, u"Disk"};
constexpr AssetLabel kLocalDisk{4130, u"Local Disk"};
constexpr AssetLabel kRemovableDisk{4131, u"Removable Disk"};
constexpr AssetLabel kVolume{4065, u"Volume"};
constexpr AssetLabel kFileSystem{4066, u"File System"};
constexpr AssetLabel kCapacity{4067, u"Capacity"};
constexpr AssetLabel kFreeSpace{4068, u"Free Space"};
constexpr AssetLabel kBios{4069, u"BIOS Version/Date"};
constexpr AssetLabel kDate{4095, u"Date:"};
constexpr AssetLabel kVideoAdapter{4070, u"Video Adapter"};
constexpr AssetLabel kSoundAdapter{4071, u"Sound Adapter"};
constexpr AssetLabel kNetworkAdapter{4072, u"Network Adapter"};
constexpr AssetLabel kDescription{4073, u"Description:"};
constexpr AssetLabel kPhysicalAddress{4074, u"Physical Address:"};
constexpr AssetLabel kDhcpEnabled{4075, u"DHCP Enabled:"};
constexpr AssetLabel kYes{4076, u"Yes"};
constexpr AssetLabel kNo{4077, u"No"};
constexpr AssetLabel kAutoConf{4078, u"Autoconfiguration Enabled:"};
constexpr AssetLabel kIpv4{4079, u"IPv4 Address:"};
constexpr AssetLabel kIpv6{4080, u"IPv6 Address:"};
constexpr AssetLabel kSubnetMask{4081, u"Subnet Mask:"};
constexpr AssetLabel kGateway{4082, u"Default Gateway:"};
constexpr AssetLabel kDnsServers{4083, u"DNS Servers:"};
constexpr AssetLabel kWinsServers{4084, u"WINS Servers:"};
constexpr AssetLabel kNetBios{4085, u"NetBIOS over Tcpip:"};
constexpr AssetLabel kOpticalDrive{4086, u"Optical Drive"};
constexpr AssetLabel kMonitor{4087, u"Monitor"};
constexpr AssetLabel kPrinters{4088, u"Printers"};
constexpr AssetLabel kLocation{4089, u"Location"};
constexpr AssetLabel kPrograms{4090, u"Programs"};
constexpr AssetLabel kPublisher{4091, u"Publisher"};
constexpr AssetLabel kSize{4092, u"Size"};
constexpr AssetLabel kProductKey{123, u"Product Key"};
constexpr AssetLabel kLicenseStatus{132, u"LicenseStatus"};
constexpr AssetLabel kInstalledOn{4093, u"Installed On"};
constexpr AssetLabel kUpdatesInstalled{4094, u"Updates Installed"};
constexpr AssetLabel kNoData{4101, u"No data available"};
}  // namespace label

struct TableRequest {
  int32_t groupId = 0;
  int32_t showSubGroups = 0;
};

// The lines of the report: every line ends with CR LF.
class Report {
 public:
  Report(HUISTRINGS strings, DownloadAnswer& out) : strings_(strings), out_(out) {}

  std::u16string Text(const AssetLabel& l) const { return LabelText(strings_, l); }

  void Line(std::u16string_view text) { out_.LastCell(text); }
  void LineUtf8(std::string_view text) { out_.LastCellUtf8(text); }
  void Blank() { out_.LastCell(u""); }

  // An empty line, the rule, the title, the rule, an empty line.
  void Section(const AssetLabel& title) {
    Blank();
    out_.FixedRow("================");
    Line(Text(title));
    out_.FixedRow("================");
    Blank();
  }

  // The label, the value, an empty line.
  void Item(std::u16string_view labelText, std::string_view value) {
    Line(labelText);
    LineUtf8(value);
    Blank();
  }

  // A sub-item of a group: the label with a colon, a TAB, the value.
  void Sub(const AssetLabel& l, std::string_view value) { SubText(Text(l), value); }
  void SubText(std::u16string labelText, std::string_view value) {
    if (labelText.empty() || labelText.back() != u':') labelText += u':';
    out_.Cell(labelText);
    out_.LastCellUtf8(value);
  }
  void Sub(const AssetLabel& l, const AssetLabel& value) {
    out_.Cell(WithColon(Text(l)));
    out_.LastCell(Text(value));
  }

  // A sub-item of several values: its label alone, then each value after a
  // TAB.
  void Multi(const AssetLabel& l, const std::vector<std::string>& values,
             const std::vector<std::string>& more = {}) {
    Line(WithColon(Text(l)));
    for (const auto* list : {&values, &more})
      for (const std::string& v : *list) {
        out_.Cell(u"");
        out_.LastCellUtf8(v);
      }
  }

  // A title, then one line per value, then an empty line.
  void List(const AssetLabel& title, const std::vector<std::string>& values) {
    Line(Text(title));
    for (const std::string& v : values) LineUtf8(v);
    Blank();
  }

  // The header line of a table.
  template <size_t N>
  void Header(const AssetLabel (&columns)[N]) {
    for (size_t i = 0; i < N; ++i) {
      if (i + 1 < N)
        out_.Cell(Text(columns[i]));
      else
        out_.LastCell(Text(columns[i]));
    }
  }
  // An entry of a table: UTF-8 values separated by TABs.
  void Entry(const std::vector<std::u16string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i + 1 < values.size())
        out_.Cell(values[i]);
      else
        out_.LastCell(values[i]);
    }
  }
  void NoData() { Line(Text(label::kNoData)); }

 private:
  static std::u16string WithColon(std::u16string text) {
    if (text.empty() || text.back() != u':') text += u':';
    return text;
  }

  HUISTRINGS strings_;
  DownloadAnswer& out_;
};

std::u16string W(std::string_view utf8) {
  return platform::Utf8ToUtf16(utf8);
}

std::string VersionText(const AssetVersion& v) {
  return FormatVersionString(v.parts[0], v.parts[1], v.parts[2], v.parts[3]);
}

void WriteSystem(const AssetSystem& s, Report& r) {
  r.Section(label::kSystemInformation);
  r.Item(r.Text(label::kComputerName), s.computerName);
  r.Item(r.Text(label::kDomain) + u"/" + r.Text(label::kWorkgroup), s.domain);
  r.Line(r.Text(label::kOsDetails));
  r.Sub(label::kName, s.osName);
  r.Sub(label::kVersion, VersionText(s.osVersion));
  r.Sub(label::kServicePack, std::to_string(s.servicePack));
  r.Sub(label::kSystemType, s.systemType);
  r.Sub(label::kManufacturer, s.osManufacturer);
  r.Sub(label::kOsProductKey, MaskedProductKey(s.productKey));
  r.Blank();
  r.Line(r.Text(label::kAccounts));
  static constexpr AssetLabel kColumns[] = {label::kUserName, label::kType, label::kLastLoggedOn,
                                            label::kAccountStatus};
  r.Header(kColumns);
  if (s.accounts.empty()) r.NoData();
  const std::u16string types[] = {r.Text(label::kGuest), r.Text(label::kStandard),
                                  r.Text(label::kAdministrator)};
  const std::u16string enabled = r.Text(label::kEnabled), disabled = r.Text(label::kDisabled);
  for (const AssetAccount& a : s.accounts) {
    const std::u16string type =
        a.type >= kAccountGuest && a.type <= kAccountAdmin ? types[a.type - 1] : u"";
    const std::u16string status = a.status == kAccountEnabled    ? enabled
                                  : a.status == kAccountDisabled ? disabled
                                                                 : u"";
    r.Entry({W(a.userName), type, W(AssetDateTime(a.lastLogon)), status});
  }
  r.Blank();
  r.Item(r.Text(label::kSystemOn), AssetDateTime(s.systemOn));
  r.Item(r.Text(label::kSystemOff), AssetDateTime(s.lastSystemOff));
}

void WriteAdapters(const std::vector<AssetNetworkAdapter>& adapters, Report& r) {
  r.Line(r.Text(label::kNetworkAdapter));
  for (const AssetNetworkAdapter& a : adapters) {
    r.LineUtf8(a.name);
    r.Sub(label::kDescription, a.description);
    r.Sub(label::kPhysicalAddress, a.physicalAddress);
    r.Sub(label::kDhcpEnabled, a.dhcpEnabled ? label::kYes : label::kNo);
    r.Sub(label::kAutoConf, a.autoConfEnabled ? label::kYes : label::kNo);
    r.Multi(label::kIpv4, a.ipv4);
    r.Multi(label::kIpv6, a.ipv6);
    r.Multi(label::kSubnetMask, a.subnetMasks);
    r.Multi(label::kGateway, a.ipv4Gateways, a.ipv6Gateways);
    r.Multi(label::kDnsServers, a.ipv4DnsServers, a.ipv6DnsServers);
    r.Multi(label::kWinsServers, a.winsServers);
    r.Sub(label::kNetBios, a.netBiosOverTcpIp ? label::kEnabled : label::kDisabled);
    r.Blank();
  }
  if (adapters.empty()) r.Blank();
}

void WriteHardware(const AssetHardware& h, const SizeFormatter& size, Report& r) {
  r.Section(label::kHardwareInformation);
  r.Item(r.Text(label::kSystemManufacturer), h.manufacturer);
  r.Item(r.Text(label::kSystemModel), h.model);
  r.Line(r.Text(label::kBoardGroup));
  r.Sub(label::kBoard, h.board);
  r.Sub(label::kSerialNumber, h.boardSerial);
  r.Blank();
  r.Line(r.Text(label::kProcessor));
  r.Sub(label::kCount, std::to_string(h.cpuCount));
  r.Sub(label::kVendor, h.cpuVendor);
  r.Sub(label::kName, h.cpuName);
  r.Sub(label::kFrequency, h.cpuFrequency);
  r.Sub(label::kVersion, h.cpuVersion);
  r.Blank();
  r.Line(r.Text(label::kMemory));
  r.Sub(label::kPhysical, size(h.physicalMemory));
  for (const AssetMemorySlot& slot : h.memorySlots)
    r.SubText(W(slot.name) + u":", size(slot.capacity));
  r.Sub(label::kVirtual, size(h.virtualMemory));
  r.Blank();
  r.Line(r.Text(label::kStorage));
  r.Line(r.Text(label::kDiskManagement));
  static constexpr AssetLabel kVolumeColumns[] = {label::kVolume, label::kFileSystem,
                                                  label::kCapacity, label::kFreeSpace};
  for (const AssetDisk& disk : h.disks) {
    r.Line(r.Text(label::kDisk) + u" " + W(std::to_string(disk.index)) + u" (" +
           r.Text(disk.type == kDiskRemovable ? label::kRemovableDisk : label::kLocalDisk) + u")");
    r.Header(kVolumeColumns);
    if (disk.volumes.empty()) r.NoData();
    for (const AssetVolume& v : disk.volumes)
      r.Entry({W(v.name), W(v.fileSystem), W(size(v.capacity)), W(size(v.freeSpace))});
    r.Blank();
  }
  if (h.disks.empty()) r.Blank();
  r.Line(r.Text(label::kBios));
  r.Sub(label::kManufacturer, h.biosManufacturer);
  r.Sub(label::kVersion, h.biosVersion);
  r.Sub(label::kDate, AssetDate(h.biosDate));
  r.Blank();
  r.List(label::kVideoAdapter, h.videoAdapters);
  r.List(label::kSoundAdapter, h.soundAdapters);
  WriteAdapters(h.networkAdapters, r);
  r.List(label::kOpticalDrive, h.opticalDrives);
  r.List(label::kMonitor, h.monitors);
  r.Line(r.Text(label::kPrinters));
  static constexpr AssetLabel kPrinterColumns[] = {label::kName, label::kLocation};
  r.Header(kPrinterColumns);
  if (h.printers.empty()) r.NoData();
  for (const AssetPrinter& p : h.printers) r.Entry({W(p.name), W(p.location)});
  r.Blank();
}

std::u16string OrDash(const std::string& text) {
  return text.empty() ? u"-" : W(text);
}

void WritePrograms(const AssetSoftwareList& programs, const SizeFormatter& size,
                   const LicenceNames& licences, Report& r) {
  r.Section(label::kPrograms);
  static constexpr AssetLabel kColumns[] = {
      label::kName,       label::kPublisher,     label::kSize,       label::kVersion,
      label::kProductKey, label::kLicenseStatus, label::kInstalledOn};
  r.Header(kColumns);
  if (programs.empty()) r.NoData();
  for (const AssetProgram& p : programs)
    r.Entry({W(p.name), OrDash(p.publisher), p.size > 0 ? W(size(p.size)) : u"-",
             W(VersionText(p.version)), W(MaskedProductKey(p.productKey)),
             licences.Name(p.licenseStatus), W(AssetDate(p.installedOn))});
  r.Blank();
}

void WriteUpdates(const AssetUpdateList& updates, Report& r) {
  r.Section(label::kUpdatesInstalled);
  static constexpr AssetLabel kColumns[] = {label::kName, label::kPublisher, label::kInstalledOn};
  r.Header(kColumns);
  if (updates.empty()) r.NoData();
  for (const AssetUpdate& u : updates)
    r.Entry({W(u.name), OrDash(u.publisher), W(AssetDate(u.installedOn))});
  r.Blank();
}

}  // namespace

int CHubDeskCgi::DownloadAssetMgmtClientListInCsv() {
  TRACE_INFO("Start..");
  pagekit::RequestDocument document;
  if (!document.Open(requestXml_, pagekit::ChildNodes::kAny)) {
    TRACE_ERROR("Invalid request document.");
    return 0;
  }
  TableRequest request;
  document.ForEachChild(pagekit::ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (pagekit::NameIs(name, "GroupID"))
      request.groupId = pagekit::AtoiNode(node);
    else if (pagekit::NameIs(name, "ShowSubgroup"))
      request.showSubGroups = pagekit::AtoiNode(node);
  });
  uint16_t groupId = 0;
  if (!pagekit::ReadObjectId(request.groupId, &groupId)) {
    TRACE_ERROR("Group id (%d) out of range.", request.groupId);
    return 0;
  }
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) TRACE_ERROR("LoadUistringsDll() failed; English labels are used.");
  const SizeFormatter size(strings);
  DownloadAnswer rows;
  // The header goes out with the first client or, for a group without
  // clients, at the end: a list that cannot be read leaves the file empty.
  bool headerWritten = false;
  const auto header = [&] {
    for (size_t i = 0; i < std::size(kTableColumns); ++i) {
      const std::u16string text = LabelText(strings, kTableColumns[i]);
      if (i + 1 < std::size(kTableColumns))
        rows.Cell(text);
      else
        rows.LastCell(text);
    }
    headerWritten = true;
  };
  uint32_t error = 0;
  const bool listed = inventory::VisitClientsInfoForCsv(
      groupId, request.showSubGroups != 0 ? 1 : 0,
      [&](const AssetClientCsvInfo& c) {
        if (!headerWritten) header();
        rows.CellUtf8(c.computerName);
        rows.CellUtf8(c.domain);
        rows.CellUtf8(c.address);
        rows.CellUtf8(c.groupName);
        rows.CellUtf8(c.policyName);
        rows.CellUtf8(c.osName);
        rows.CellUtf8(MaskedProductKey(c.productKey));
        rows.CellUtf8(c.model);
        rows.CellUtf8(c.manufacturer);
        rows.CellUtf8(c.board);
        rows.CellUtf8(c.processor);
        // A client that reported no hardware has no sizes to show, not 0 B.
        rows.CellUtf8(c.hardwareReported ? size(c.physicalMemory) : std::string());
        rows.CellUtf8(c.hardwareReported ? size(c.diskCapacity) : std::string());
        rows.CellUtf8(c.hardwareReported ? size(c.diskFreeSpace) : std::string());
        rows.CellUtf8(AssetDateTime(c.systemOn));
        rows.CellUtf8(AssetDateTime(c.lastSystemOff));
        rows.LastCell(u"");
        return true;
      },
      &error);
  if (!listed) {
    TRACE_ERROR("AMGetClientsInfoGroupWiseForCSV() failed. Errorcode(%lu)",
                static_cast<unsigned long>(error));
    rows.Discard();
    return 0;
  }
  if (!headerWritten) header();
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::DownloadAssetDetailsInCsv() {
  TRACE_INFO("Start..");
  pagekit::RequestDocument document;
  if (!document.Open(requestXml_, pagekit::ChildNodes::kAny)) {
    TRACE_ERROR("Invalid request document.");
    return 0;
  }
  std::string guid;
  document.ForEachChild(pagekit::ChildNodes::kAny, [&](const char* name, xmlNodePtr node) {
    if (pagekit::NameIs(name, "ClientGUID")) guid = pagekit::NodeText(node);
  });
  // A longer GUID names no client: cut, it could name another one.
  if (guid.size() > inventory::kGuidMax) {
    TRACE_ERROR("Client GUID longer than %zu bytes.", inventory::kGuidMax);
    return 0;
  }
  inventory::SystemAssets assets;
  uint32_t error = 0;
  if (!GetSystemAssets(guid.c_str(), kAssetAllSections, &assets.system, &assets.hardware,
                       &assets.software, &assets.updates, &error)) {
    TRACE_ERROR("GetSystemAssets() failed. Errorcode(%lu)", static_cast<unsigned long>(error));
    return 0;
  }
  const HUISTRINGS strings = RequestUiStrings();
  if (!strings) TRACE_ERROR("LoadUistringsDll() failed; English labels are used.");
  const SizeFormatter size(strings);
  DownloadAnswer out;
  Report report(strings, out);
  if (assets.system) WriteSystem(*assets.system, report);
  if (assets.hardware) WriteHardware(*assets.hardware, size, report);
  if (assets.software) WritePrograms(*assets.software, size, LicenceNames(strings), report);
  if (assets.updates) WriteUpdates(*assets.updates, report);
  TRACE_INFO("End.");
  return 1;
}
