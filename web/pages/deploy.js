// deploy.js: remote deployment: browse the network, test and open
// connections, queue machines by host name or address range with their
// accounts and group, and watch the installer's progress live.
import { callDownload, callText, callXml } from "../kit/console.js";
import { button, clear, el, saveBlob } from "../kit/dom.js";
import { allGroups } from "../kit/groups.js";
import { parseList } from "../kit/lists.js";
import { actionButton, startPage, status } from "../kit/shell.js";
import { INSTALL_ERRORS, installErrorName } from "../kit/install_errors.js";
import { DataTable } from "../kit/table.js";
import { childText, responseWord, unescapeXml, xmlDocument } from "../kit/xml.js";

const STATUS = { 1: "Pending", 2: "Installed", 4: "In progress", 8: "Stopped", 16: "Failed" };
const POLL_MS = 2000;

// A remote-deployment command of fieldkit.cgi (req=1, the command in type).
const deploy = (type, options = {}) =>
  ({ ...options, params: { type, ...(options.params || {}) } });

startPage("deploy", async (main) => {
  const input = (id, attrs = {}) => el("input", { id, maxlength: 259, ...attrs });
  const groupSelect = el("select", { id: "deploy-group" });
  const mode = el("select", { id: "deploy-mode" },
    el("option", { value: "host" }, "By host name"), el("option", { value: "ip" }, "By address range"));
  const machines = el("textarea", { id: "deploy-machines", rows: 4, cols: 40 });
  const domain = input("deploy-domain");
  const startIp = input("deploy-start-ip", { inputmode: "decimal" });
  const endIp = input("deploy-end-ip", { inputmode: "decimal" });
  const user = input("deploy-user", { autocomplete: "off" });
  const password = input("deploy-password", { type: "password", autocomplete: "new-password" });
  const network = el("ul", { id: "network" });
  const running = el("span", { id: "installer-state" }, "-");
  const advice = el("dl", { id: "install-advice", hidden: true });
  // The installer's list: its commands act on statuses, not on chosen rows.
  const rows = new DataTable({
    id: "install-status",
    selectable: false,
    title: "machines",
    key: (r) => r[0] + "|" + r[1],
    columns: [
      { title: "Machine", value: (r) => unescapeXml(r[1]) },
      { title: "Domain", value: (r) => unescapeXml(r[3]) },
      { title: "Time", value: (r) => r[4], type: "time" },
      { title: "Status", value: (r) => STATUS[r[6]] || r[6] },
      { title: "Error", value: (r) => (r[7] === "0" ? "" : installErrorName(r[7])) },
      { title: "Group", value: (r) => unescapeXml(r[8]) },
    ],
  });

  const addMachine = (name) => {
    machines.value = (machines.value.trim() ? machines.value.trim() + "\n" : "") + name;
  };

  const showNetwork = (doc, onPick) => {
    clear(network);
    for (const node of doc.getElementsByTagName("NETRESOURCE")) {
      const kind = node.getAttribute("TYPE");
      const name = node.textContent;
      network.append(el("li", null, button(`${name} (${kind.toLowerCase()})`, () => onPick(kind, name))));
    }
    if (!network.firstChild) network.append(el("li", null, "Nothing found."));
  };
  const browseDomains = async () => {
    const doc = await callXml("fieldkit.cgi", "1", deploy("getdomains"));
    showNetwork(doc, (kind, name) => (kind === "DOMAIN" ? browseServers(name) : addMachine(name)));
  };
  const browseServers = async (name) => {
    domain.value = name;
    const doc = await callXml("fieldkit.cgi", "1",
      deploy("getservers", { xml: xmlDocument(["r", ["DomainName", name]]) }));
    showNetwork(doc, (kind, server) => addMachine(server));
  };

  const machineNames = () => machines.value.split(/\r?\n/).map((m) => m.trim()).filter(Boolean);

  const testConnection = async () => {
    const [first] = machineNames();
    if (!first) return status("Name a machine first.", "error");
    const doc = await callXml("fieldkit.cgi", "1", deploy("connect", {
      exml: xmlDocument(["r", ["MachineName", first], ["UserName", user.value], ["Password", password.value]]),
    }));
    status(responseWord(doc) === "TRUE" ? `Connected to ${first}.` : `Cannot connect to ${first}.`,
      responseWord(doc) === "TRUE" ? "ok" : "error");
  };

  const expandRange = async () => {
    const doc = await callXml("fieldkit.cgi", "1", deploy("getIPListFromRange", {
      xml: xmlDocument(["r", ["StartIP", startIp.value], ["EndIP", endIp.value]]),
    }));
    return Array.from(doc.getElementsByTagName("IP"), (n) => n.textContent);
  };

  const install = async () => {
    const group = groupSelect.value;
    let set;
    if (mode.value === "host") {
      const names = machineNames();
      if (!names.length) return status("Name the machines first.", "error");
      set = ["MachineSet", { type: "BY_HOSTNAME" }, ["Machines", ...names.map((name) => ["Machine",
        ["DomainName", domain.value], ["MachineName", name], ["UserName", user.value],
        ["Password", password.value], ["SelectedGroupID", group]])]];
    } else {
      const addresses = await expandRange();
      if (!addresses.length) return status("The address range is empty.", "error");
      if (addresses.length > 4096) return status("Queue at most 4096 addresses at once.", "error");
      set = ["MachineSet", { type: "BY_IP" }, ["Group",
        ["Accounts", ["AccountInfo", ["UserName", user.value], ["Password", password.value]]],
        ...addresses.map((ip) => ["Machine", ["MachineName", ip], ["SelectedGroupID", group]])]];
    }
    const doc = await callXml("fieldkit.cgi", "1", deploy("install", { exml: xmlDocument(["RemoteInstall", set]) }));
    if (responseWord(doc) !== "TRUE") return status("The installation could not be started.", "error");
    // The next poll shows the new entries: asking at once could find the
    // installer not yet running, and the status list then closes its
    // pending entries as failed.
    status("Installation started.", "ok");
  };

  const simple = async (type, label, options) => {
    const doc = await callXml("fieldkit.cgi", "1", deploy(type, options));
    status(`${label}: ${responseWord(doc) === "TRUE" ? "done" : "refused"}.`, responseWord(doc) === "TRUE" ? "ok" : "error");
    await refresh();
  };
  // Run again queues the failed and stopped machines (and those left in
  // progress when no installer runs) once more: the page names how many,
  // and once they have all ended, what came of them.
  let rerunKeys = null;
  const machineCount = (n) => `${n} ${n === 1 ? "machine" : "machines"}`;
  const rerun = async () => {
    const again = rows.rows.filter((r) => r[6] === "16" || r[6] === "8" ||
      (r[6] === "4" && running.textContent !== "running"));
    if (again.length === 0) return status("Nothing to run again: no machine has failed or been stopped.", "error");
    const doc = await callXml("fieldkit.cgi", "1", deploy("reInitiateInstall"));
    if (responseWord(doc) !== "TRUE") return status("Run again was refused.", "error");
    status(`Run again: ${machineCount(again.length)} queued again.`, "ok");
    rerunKeys = new Set(again.map(rows.key));
    await refresh();
  };
  // The statuses of a run again's machines once none waits or runs; null
  // while some do.
  const rerunOutcome = () => {
    const watched = rows.rows.filter((r) => rerunKeys.has(rows.key(r)));
    if (watched.some((r) => r[6] === "1" || r[6] === "4")) return null;
    const count = (code) => watched.filter((r) => r[6] === code).length;
    return [[count("2"), "installed"], [count("16"), "failed"], [count("8"), "stopped"]]
      .filter(([n]) => n).map(([n, word]) => `${n} ${word}`).join(", ") || "no machine left";
  };
  const clearBoxes = ["Failed", "Stopped", "Success"].map((name) =>
    el("input", { type: "checkbox", id: "clear-" + name.toLowerCase(), value: name }));

  const refresh = async () => {
    const state = await callXml("fieldkit.cgi", "1", deploy("refresh"));
    running.textContent = childText(state, "IsRmInstRunning") === "1" ? "running" : "not running";
    const text = await callText("hubdesk.cgi", "GetRmInstStatus", { xml: "<r/>" });
    if (text.startsWith("<?xml")) throw new Error("The console database cannot be reached.");
    const list = parseList(text);
    const page = rows.page;
    rows.setRows(list[0] || []);
    rows.go(page);
    // What to check, for each error the list shows.
    const codes = [...new Set(rows.rows.map((r) => r[7]).filter((c) => c !== "0" && INSTALL_ERRORS[c]))];
    advice.replaceChildren(...codes.flatMap((c) => [el("dt", null, installErrorName(c)),
      el("dd", null, INSTALL_ERRORS[c][1])]));
    advice.hidden = codes.length === 0;
    const outcome = rerunKeys && rerunOutcome();
    if (outcome) {
      rerunKeys = null;
      status(`Run again finished: ${outcome}.`, outcome.includes("failed") ? "error" : "ok");
    }
  };
  let timer = 0;
  const poll = async () => {
    try {
      await refresh();
    } catch (error) {
      status(error.message, "error");
    }
    timer = setTimeout(poll, POLL_MS);
  };

  const byHost = el("div", { id: "by-host" }, el("label", null, "Domain ", domain), " ",
    el("label", { class: "stacked" }, "Host names, one a line ", machines));
  const byIp = el("div", { id: "by-ip", hidden: true }, el("label", null, "First address ", startIp), " ",
    el("label", null, "Last address ", endIp));
  mode.addEventListener("change", () => {
    byHost.hidden = mode.value !== "host";
    byIp.hidden = mode.value === "host";
  });

  main.append(
    el("div", { class: "layout" },
      el("fieldset", null, el("legend", null, "Network"),
        actionButton("Browse domains", browseDomains, { id: "browse-domains" }), network),
      el("fieldset", null, el("legend", null, "Machines to install"),
        el("div", { class: "toolbar" }, el("label", null, "Machines ", mode), el("label", null, "Group ", groupSelect)),
        byHost, byIp,
        el("div", { class: "toolbar" }, el("label", null, "Account ", user), el("label", null, "Password ", password)),
        el("div", { class: "toolbar" },
          actionButton("Test connection", testConnection, { id: "test-connection" }),
          actionButton("Install", install, { id: "start-install" })))),
    el("fieldset", null, el("legend", null, "Progress"),
      el("div", { class: "toolbar" }, "Installer: ", running,
        actionButton("Stop", () => simple("stop", "Stop"), { id: "stop-install" }),
        actionButton("Run again", rerun, { id: "rerun-install" }),
        ...clearBoxes.map((box) => el("label", null, box, " " + box.value)),
        actionButton("Clear", () => simple("clear", "Clear", {
          xml: xmlDocument(["r", ...clearBoxes.map((b) => [b.value, b.checked ? 1 : 0])]),
        }), { id: "clear-install" }),
        actionButton("Download", async () => {
          const { blob, name } = await callDownload("hubdesk.cgi", "DownloadInstallStatusListInCsvFile", { xml: "<r/>" });
          saveBlob(blob, name);
        }, { id: "download-install" })),
      rows.element, advice));

  for (const group of await allGroups()) {
    groupSelect.append(el("option", { value: group.id }, "\u00a0".repeat(group.depth * 2) + group.name));
  }
  window.addEventListener("pagehide", () => clearTimeout(timer));
  await poll();
});
