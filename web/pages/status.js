// status.js: one client's status (status.html?guid=...), its installer log,
// remote uninstall and removal from the console.
import { callXml } from "../kit/console.js";
import { button, clear, el, scroller } from "../kit/dom.js";
import { ACTIONS, actionDocument } from "../kit/actions.js";
import { actionButton, setHeading, startPage, status } from "../kit/shell.js";
import { childText, responseWord, xmlDocument } from "../kit/xml.js";

// The ViewStatus elements in the order shown, with their labels.
const FIELDS = [
  ["ComputerName", "Computer"], ["Status", "Status"], ["IPAddress", "IP address"],
  ["Domain", "Domain"], ["Platform", "Platform"], ["Group", "Group"], ["Policy", "Policy"],
  ["Product", "Product"], ["ProductVersion", "Version"], ["ServicePack", "Service pack"],
  ["DateOfInstall", "Installed on"], ["VDBDate", "Virus database"], ["OnlineStatus", "Online protection"],
  ["SigilStatus", "Behaviour protection"], ["WardenStatus", "Ransomware protection"],
  ["EmailStatus", "Email protection"], ["AntiSpamStatus", "Anti-spam"],
  ["AntiPhishingStatus", "Anti-phishing"], ["TetherStatus", "Device control"],
  ["AutoUpdate", "Automatic update"], ["BrowsingProt", "Browsing protection"],
  ["IDSIPS", "Intrusion prevention"], ["LastVirus", "Last virus"], ["LastVirusOn", "Last virus on"],
  ["LastScanTime", "Last scan"], ["LastConnOn", "Last connected"],
  ["MacId1", "MAC address 1"], ["MacId2", "MAC address 2"], ["MacId3", "MAC address 3"],
];

const MESSAGES = {
  CLIENT_NOT_SELECTED: "No client was chosen.",
  CLIENT_NOT_FOUND: "The console does not know this client.",
  UNABLE_TO_GET_REPORTS: "The reports cannot be read.",
  INTERNAL_ERROR: "The console could not read its texts.",
  RPT_ERROR_COULD_NOT_CONNECT_TO_DB: "The console database cannot be reached.",
};

startPage("status", async (main) => {
  const guid = new URLSearchParams(location.search).get("guid") || "";
  if (!/^\{?[0-9A-Fa-f-]{1,64}\}?$/.test(guid)) {
    status("No client was chosen: open a client from the client list.", "error");
    return;
  }
  const request = (root) => ({ xml: xmlDocument([root, ["GUID", guid]]) });
  const details = el("table", { class: "grid", id: "client-status" });
  const log = el("pre", { id: "installer-log" });
  const tools = el("div", { class: "toolbar" });
  main.append(el("p", null, el("a", { href: "clients.html" }, "\u2039 Client list")), tools, scroller("Client status", details), log);

  const doc = await callXml("hubdesk.cgi", "ShowViewClientStatusPage", request("ViewStatus"));
  const failure = responseWord(doc) || childText(doc, "Response");
  if (failure) {
    status(MESSAGES[failure] || "The client's status is not available.", "error");
    return;
  }
  for (const [name, label] of FIELDS) {
    details.append(el("tr", null, el("th", null, label), el("td", { "data-field": name }, childText(doc, name))));
  }
  setHeading(childText(doc, "ComputerName") || "Client");
  status(`Status of ${childText(doc, "ComputerName")}.`, "ok");

  // The client list's actions, for this client alone; and its inventory.
  const actionSelect = el("select", { id: "client-action" },
    ACTIONS.map(([command, , label]) => el("option", { value: command }, label)));
  const sent = el("p", { id: "client-action-result" });
  main.insertBefore(el("section", { "aria-labelledby": "client-actions-title" },
    el("h2", { id: "client-actions-title" }, "Actions"),
    el("div", { class: "toolbar" }, el("label", null, "Action ", actionSelect),
      actionButton("Send", async () => {
        sent.textContent = "";
        const [command, , label] = ACTIONS.find(([c]) => c === actionSelect.value);
        const answer = await callXml("hubdesk.cgi", command, { xml: xmlDocument(actionDocument(command, [guid])) });
        if (responseWord(answer)) return status(`${label}: the console refused it.`, "error");
        sent.textContent = `${label} sent at ${childText(answer, "action_time")}.`;
        status(`${label}: sent.`, "ok");
      }, { id: "send-client-action" }),
      el("a", { href: "inventory.html?guid=" + encodeURIComponent(guid), id: "client-inventory" }, "Inventory")),
    sent), tools);

  // The status page offers the log when a log file is there; the log itself
  // is read only for a client that sent one. The button is offered once the
  // log has been read.
  if (childText(doc, "ShowViewInstallerLog") === "TRUE") {
    let lines = null;
    try {
      const answer = await callXml("hubdesk.cgi", "ShowInstallerLogPage", request("InstallLog"));
      if (answer.documentElement.nodeName === "InstallLog") {
        lines = Array.from(answer.getElementsByTagName("ErrInfo"), (n) => n.textContent).join("");
      }
    } catch (error) {
      // No log to show: no button.
    }
    if (lines !== null) {
      tools.append(button("Installer log", () => {
        clear(log).append(lines);
      }, { id: "show-installer-log" }));
    }
  }
  tools.append(actionButton("Uninstall remotely", async () => {
    if (!window.confirm("Uninstall the client software from this computer?")) return;
    const answer = await callXml("hubdesk.cgi", "remoteuninstall", request("RemoteUninstall"));
    status(responseWord(answer) === "TRUE" ? "Remote uninstall requested." : "Remote uninstall was refused.",
      responseWord(answer) === "TRUE" ? "ok" : "error");
  }, { id: "remote-uninstall" }));
  // A temporary access code for this client, shown and then pushed to it.
  // The console makes codes for these durations only.
  const DURATIONS = [15, 30, 45, 60, 90, 120, 150, 180, 240, 300];
  const spoken = (m) => [[Math.floor(m / 60), "hour"], [m % 60, "minute"]]
    .filter(([n]) => n).map(([n, unit]) => `${n} ${unit}${n === 1 ? "" : "s"}`).join(" ");
  const minutes = (id, chosen) => el("select", { id },
    DURATIONS.map((m) => el("option", { value: m, selected: m === chosen }, spoken(m))));
  const accessTime = minutes("access-duration", 60);
  const activation = minutes("access-activation", 30);
  const code = el("output", { id: "access-code" });
  const access = () => [["GUID", guid], ["AccessDuration", accessTime.value], ["AccessActDuration", activation.value]];
  main.append(el("fieldset", null, el("legend", null, "Temporary access"),
    el("label", null, "Access for ", accessTime), " ", el("label", null, "to be used within ", activation), " ",
    actionButton("Generate code", async () => {
      const answer = await callXml("hubdesk.cgi", "tempapply", { xml: xmlDocument(["tempapply", ...access()]) });
      code.textContent = "";
      const made = childText(answer, "AccessCode");
      if (responseWord(answer) || !made) return status("No code was generated.", "error");
      code.textContent = made;
      status(`Code generated at ${childText(answer, "currenttime")}.`, "ok");
    }, { id: "generate-code" }), " ", code, " ",
    actionButton("Send code to the client", async () => {
      if (!code.textContent) return status("Generate a code first.", "error");
      const answer = await callXml("hubdesk.cgi", "tempnotify",
        { xml: xmlDocument(["tempnotify", ...access(), ["AccessCode", code.textContent]]) });
      status(responseWord(answer) === "TRUE" ? "Code sent to the client." : "The code was not sent.",
        responseWord(answer) === "TRUE" ? "ok" : "error");
    }, { id: "send-code" })));

  const page = await callXml("hubdesk.cgi", "ShowClientStatusPage", { xml: "<r/>" });
  if (childText(page, "ShowRemoveClient") === "TRUE") {
    tools.append(actionButton("Remove from console", async () => {
      if (!window.confirm("Remove this client from the console?")) return;
      const answer = await callXml("hubdesk.cgi", "RemoveClients",
        { xml: xmlDocument(["RemoveClients", ["GUIDs", ["GUID", guid]]]) });
      if (responseWord(answer) === "TRUE") location.replace("clients.html");
      else status("The client could not be removed.", "error");
    }, { id: "remove-client" }));
  }
});
