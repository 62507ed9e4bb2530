// overview.js: the console's state at a glance: the clients by status, by
// antivirus and by the age of their virus database, and the installer's
// state with its latest failures. Each client number opens the client list
// filtered to those clients.
import { callText, callXml } from "../kit/console.js";
import { el, scroller } from "../kit/dom.js";
import { parseList } from "../kit/lists.js";
import { startPage, status } from "../kit/shell.js";
import { installErrorName } from "../kit/install_errors.js";
import { consoleDates } from "../kit/table.js";
import { childText, unescapeXml, xmlDocument } from "../kit/xml.js";

const F = { status: 9, installed: 10, dbDate: 12 };
const OLD_DAYS = 7;
const INSTALL_STATUS = { 1: "Pending", 2: "Installed", 4: "In progress", 8: "Stopped", 16: "Failed" };
const count = (n) => n.toLocaleString("en-US");

// One line of figures: [label, number, filter of the client list or null].
function figures(id, title, lines) {
  return el("section", { class: "figures", id, "aria-labelledby": id + "-title" },
    el("h2", { id: id + "-title" }, title),
    el("dl", null, lines.flatMap(([label, n, filter]) => [
      el("dt", null, label),
      el("dd", null, filter === null ? count(n)
        : el("a", { href: "clients.html?filter=" + encodeURIComponent(filter) }, count(n)))])));
}

startPage("overview", async (main) => {
  status("Loading the overview...");
  const text = await callText("hubdesk.cgi", "GetClientListInXml", { xml: xmlDocument(["ClientList",
    ["GroupID", 0], ["PageName", "clients"], ["ShowOfflineClients", 1], ["ShowSubGroups", 1]]) });
  if (text.startsWith("<?xml")) throw new Error("The console database cannot be reached.");
  const rows = parseList(text)[0] || [];
  const byStatus = new Map();
  for (const r of rows) byStatus.set(r[F.status], (byStatus.get(r[F.status]) || 0) + 1);
  const notInstalled = rows.filter((r) => r[F.installed] !== "Installed").length;
  const dates = consoleDates(rows.map((r) => r[F.dbDate]));
  const limit = Date.now() - OLD_DAYS * 86400000;
  const old = dates.filter((d) => d && d.getTime() < limit).length;
  main.append(figures("client-figures", "Clients", [
    ["All clients", rows.length, ""],
    ...[...byStatus].sort((a, b) => b[1] - a[1]).map(([word, n]) =>
      [word, n, "status:" + word.toLowerCase().replace(/\s+/g, "_")]),
    ["Antivirus not installed", notInstalled, "antivirus:not_installed"],
    [`Virus database older than ${OLD_DAYS} days`, old, null],
  ]));

  const state = await callXml("fieldkit.cgi", "1", { params: { type: "refresh" } });
  const listText = await callText("hubdesk.cgi", "GetRmInstStatus", { xml: "<r/>" });
  const installs = listText.startsWith("<?xml") ? [] : parseList(listText)[0] || [];
  const byInstall = new Map();
  for (const r of installs) byInstall.set(r[6], (byInstall.get(r[6]) || 0) + 1);
  const running = childText(state, "IsRmInstRunning") === "1";
  const failures = installs.filter((r) => r[6] === "16").slice(-5).reverse();
  main.append(el("section", { id: "installer-figures", "aria-labelledby": "installer-title" },
    el("h2", { id: "installer-title" }, "Remote installation"),
    el("p", null, `The installer is ${running ? "running" : "not running"}. `,
      el("a", { href: "deploy.html" }, "Remote deployment")),
    el("dl", null, Object.entries(INSTALL_STATUS).flatMap(([code, word]) =>
      [el("dt", null, word), el("dd", null, count(byInstall.get(code) || 0))])),
    failures.length ? [el("h3", null, "Latest failures"), scroller("Latest failures", el("table", { class: "grid" },
      el("thead", null, el("tr", null, el("th", null, "Machine"), el("th", null, "Time"), el("th", null, "Error"))),
      el("tbody", null, failures.map((r) => el("tr", null, el("td", null, unescapeXml(r[1])),
        el("td", null, r[4]), el("td", null, installErrorName(r[7])))))))] : null));
  status(`${count(rows.length)} clients.`, "ok");
});
