// clients.js: the clients of a group with their columns, sorting and
// selection, and the actions sent to the selected clients.
import { callDownload, callText, callXml } from "../kit/console.js";
import { clear, el, saveBlob } from "../kit/dom.js";
import { allGroups } from "../kit/groups.js";
import { parseList } from "../kit/lists.js";
import { actionButton, reportError, startPage, status } from "../kit/shell.js";
import { ACTIONS, actionDocument } from "../kit/actions.js";
import { DataTable } from "../kit/table.js";
import { childText, responseWord, xmlDocument } from "../kit/xml.js";

// The row fields of the client list, by position.
const F = { guid: 0, name: 1, group: 2, policy: 3, domain: 4, ip: 5, mac: 6, install: 7,
  statusFlags: 8, status: 9, installed: 10, version: 11, dbDate: 12, lastScan: 13, dbOld: 14 };

const COLUMNS = [
  { title: "Computer", value: (r) => r[F.name], link: (r) => "status.html?guid=" + encodeURIComponent(r[F.guid]) },
  { title: "Group", value: (r) => r[F.group] },
  { title: "Policy", value: (r) => r[F.policy] },
  { title: "Domain", value: (r) => r[F.domain] },
  { title: "IP address", value: (r) => r[F.ip] },
  { title: "MAC address", value: (r) => r[F.mac] },
  { title: "Status", value: (r) => r[F.status] },
  { title: "Antivirus", value: (r) => r[F.installed] },
  { title: "Version", value: (r) => r[F.version] },
  { title: "Virus database", value: (r) => r[F.dbDate], type: "time" },
  { title: "Last scan", value: (r) => r[F.lastScan], type: "time" },
];

startPage("clients", async (main) => {
  const groupSelect = el("select", { id: "group" }, el("option", { value: 0 }, "All groups"));
  const subGroups = el("input", { type: "checkbox", id: "show-subgroups", checked: true });
  const offline = el("input", { type: "checkbox", id: "show-offline", checked: true });
  const table = new DataTable({ id: "client-table", columns: COLUMNS, key: (r) => r[F.guid], filter: true,
    title: "clients" });
  const actionSelect = el("select", { id: "action" },
    ACTIONS.map(([command, , label]) => el("option", { value: command }, label)));
  const bootScan = el("input", { type: "checkbox", id: "boot-time-scan" });
  const result = el("div", { id: "action-result" });

  const listDocument = () => xmlDocument(["ClientList", ["GroupID", groupSelect.value],
    ["PageName", "clients"], ["ShowOfflineClients", offline.checked ? 1 : 0],
    ["ShowSubGroups", subGroups.checked ? 1 : 0]]);

  const count = (n) => `${n.toLocaleString("en-US")} ${n === 1 ? "client" : "clients"}`;
  // The group as the list shows it, for the confirmations.
  const groupWords = () => {
    const name = groupSelect.selectedOptions[0] ? groupSelect.selectedOptions[0].textContent.trim() : "";
    return `${name}${subGroups.checked ? " and its sub-groups" : ""}`;
  };
  // Sending to several clients, and every removal, is confirmed, naming
  // how many and where.
  const confirmed = (question) => window.confirm(question);

  const load = async () => {
    status("Loading clients...");
    const text = await callText("hubdesk.cgi", "GetClientListInXml", { xml: listDocument() });
    if (text.startsWith("<?xml")) throw new Error("The console database cannot be reached.");
    const list = parseList(text);
    table.setRows(Array.isArray(list[0]) ? list[0] : []);
    status(`${table.rows.length} clients.`, "ok");
  };

  const send = async () => {
    clear(result);
    const rows = table.selectedRows();
    if (rows.length === 0) {
      status("Select clients first.", "error");
      return;
    }
    const [command, , label] = ACTIONS.find(([c]) => c === actionSelect.value);
    if (rows.length > 1 && !confirmed(`${label}: send to ${count(rows.length)} selected in ${groupWords()}?`)) return;
    const doc = await callXml("hubdesk.cgi", command, { xml: xmlDocument(actionDocument(command,
      rows.map((r) => r[F.guid]), { bootScan: bootScan.checked, groupId: groupSelect.value, subGroups: subGroups.checked })) });
    const word = responseWord(doc);
    if (word === "PMSnotavailable") {
      status(`${label}: no patch management server is configured.`, "error");
      return;
    }
    if (word) {
      status(`${label}: the console refused it.`, "error");
      return;
    }
    result.append(`${label} sent to ${count(rows.length)} at ${childText(doc, "action_time")}` +
      ` (status ${childText(doc, "action_status")}).`);
    status(`${label}: sent.`, "ok");
  };

  // The downloads name their sub-group flag ShowSubgroup.
  const moveTarget = el("select", { id: "move-clients-target" });
  const moveClients = async () => {
    const rows = table.selectedRows();
    if (!rows.length) return status("Select clients first.", "error");
    const doc = await callXml("hubdesk.cgi", "MoveClient", { xml: xmlDocument(["MoveClient",
      ["GroupID", moveTarget.value], ["GUIDs", rows.map((r) => r[F.guid]).join(";")]]) });
    if (responseWord(doc) !== "TRUE") return status("The clients were not moved.", "error");
    await load();
    status(`${rows.length} clients moved.`, "ok");
  };
  const removeClients = async () => {
    const rows = table.selectedRows();
    if (!rows.length) return status("Select clients first.", "error");
    if (!confirmed(`Remove ${count(rows.length)} from the console? Their records and history go too.`)) return;
    const doc = await callXml("hubdesk.cgi", "RemoveClients",
      { xml: xmlDocument(["RemoveClients", ["GUIDs", ...rows.map((r) => ["GUID", r[F.guid]])]]) });
    if (responseWord(doc) !== "TRUE") return status("The clients were not removed.", "error");
    await load();
    status(`${count(rows.length)} removed.`, "ok");
  };

  // An action for every eligible client of the group (the program picks
  // them by the page's rules), and patch installation on the selected ones.
  const groupAction = el("select", { id: "group-action" },
    [["scan", "Scan"], ["update", "Update"], ["tuneup", "Tune-up"], ["appscan", "Application control"],
      ["vulscan", "Vulnerability scan"], ["dlpscan", "DLP scan"], ["patchscan", "Patch scan"]]
      .map(([v, t]) => el("option", { value: v }, t)));
  const sendToGroup = async () => {
    const root = groupAction.value;
    const label = groupAction.selectedOptions[0].textContent;
    if (!confirmed(`${label}: ${count(table.rows.length)} in ${groupWords()}? Clients it does not apply to are left out.`)) return;
    const doc = await callXml("hubdesk.cgi", "scanallclients", { xml: xmlDocument([root,
      ["GroupID", groupSelect.value], ["PageName", root], ["ShowOfflineClients", offline.checked ? 1 : 0],
      ["ShowSubGroups", subGroups.checked ? 1 : 0], ["BootTimeScan", { bootTimeScanMode: 0 }, bootScan.checked ? 1 : 0]]) });
    const word = responseWord(doc);
    if (word === "PMSnotavailable") return status("No patch management server is configured.", "error");
    if (word) return status("No eligible client, or the console refused it.", "error");
    status(`Sent to the group at ${childText(doc, "action_time")}.`, "ok");
  };
  const patchType = el("select", { id: "patch-scan-type" },
    el("option", { value: 1 }, "Critical patches"), el("option", { value: 2 }, "All patches"));
  const installPatches = async () => {
    const rows = table.selectedRows();
    if (!rows.length) return status("Select clients first.", "error");
    const kind = patchType.selectedOptions[0].textContent.toLowerCase();
    if (rows.length > 1 && !confirmed(`Install ${kind} on ${count(rows.length)} selected in ${groupWords()}?`)) return;
    // A success answers the declaration alone; a refusal a Response.
    const text = await callText("hubdesk.cgi", "installpatch", { xml: xmlDocument(["installpatch",
      ["GUIDs", ...rows.map((r) => ["GUID", { scantype: patchType.value }, r[F.guid]])]]) });
    if (text.includes("<Response>")) return status("The patch installation was refused.", "error");
    status(`Patch installation ordered for ${count(rows.length)}.`, "ok");
  };

  const download = async (command) => {
    const { blob, name } = await callDownload("hubdesk.cgi", command, {
      xml: xmlDocument(["Download", ["GroupID", groupSelect.value], ["ShowSubgroup", subGroups.checked ? 1 : 0]]),
    });
    saveBlob(blob, name);
  };

  groupSelect.addEventListener("change", () => load().catch(reportError));
  subGroups.addEventListener("change", () => load().catch(reportError));
  offline.addEventListener("change", () => load().catch(reportError));

  main.append(
    el("div", { class: "toolbar" }, el("label", null, "Group ", groupSelect),
      el("label", null, subGroups, " Sub-groups"), el("label", null, offline, " Offline clients"),
      actionButton("Refresh", () => load(), { id: "refresh" }),
      actionButton("Download list", () => download("DownloadClientListInCsvFile"),
        { id: "download-list" }),
      actionButton("Download status list", () => download("DownloadClientStatusListInCsvFile"),
        { id: "download-status" })),
    el("div", { class: "toolbar" }, el("label", null, "Action ", actionSelect),
      el("label", null, bootScan, " Boot-time scan"),
      actionButton("Send to selected", () => send(), { id: "send-action" })),
    el("div", { class: "toolbar" }, el("label", null, "For the whole group ", groupAction),
      actionButton("Send to the group", () => sendToGroup(), { id: "send-group" }),
      el("label", null, " Patches ", patchType),
      actionButton("Install on selected", () => installPatches(),
        { id: "install-patches" })),
    el("div", { class: "toolbar" }, el("label", null, "Move selected to ", moveTarget),
      actionButton("Move", () => moveClients(), { id: "move-clients" }),
      actionButton("Remove selected from console", () => removeClients(),
        { id: "remove-clients" })),
    result, table.element);

  for (const group of await allGroups()) {
    const label = "\u00a0".repeat(group.depth * 2) + group.name;
    groupSelect.append(el("option", { value: group.id }, label));
    moveTarget.append(el("option", { value: group.id }, label));
  }
  await load();
  // A link may hand the list a filter (the overview's numbers do).
  const wanted = new URLSearchParams(location.search).get("filter");
  if (wanted) table.setFilter(wanted.slice(0, 200));
});
