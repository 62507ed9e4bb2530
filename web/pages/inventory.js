// inventory.js: the asset inventory: the clients of a group with their
// system, and one client's details (system, hardware, software, updates);
// both as downloads too.
import { callDownload, callText, callXml } from "../kit/console.js";
import { button, clear, el, saveBlob } from "../kit/dom.js";
import { allGroups } from "../kit/groups.js";
import { parseList } from "../kit/lists.js";
import { startPage, status } from "../kit/shell.js";
import { DataTable } from "../kit/table.js";
import { responseWord, unescapeXml, xmlDocument } from "../kit/xml.js";

// An answer element as nested lists: its attributes and text, then its
// children; every text as text.
function tree(node) {
  const attrs = Array.from(node.attributes, (a) => `${a.name}: ${a.value}`).join(", ");
  const elements = Array.from(node.children);
  const item = el("li", null, el("strong", null, node.nodeName), attrs ? ` (${attrs})` : "");
  if (elements.length === 0) item.append(" ", node.textContent);
  else item.append(el("ul", null, elements.map(tree)));
  return item;
}

startPage("inventory", async (main) => {
  const groupSelect = el("select", { id: "inventory-group" }, el("option", { value: 0 }, "All groups"));
  const subGroups = el("input", { type: "checkbox", id: "inventory-subgroups", checked: true });
  const details = el("div", { id: "asset-details", class: "tree" });
  let chosen = "";
  const table = new DataTable({
    id: "asset-clients",
    filter: true,
    title: "computers",
    key: (r) => r[0],
    columns: [
      { title: "Computer", value: (r) => r[1] }, { title: "Group", value: (r) => r[2] },
      { title: "Domain", value: (r) => r[3] }, { title: "Operating system", value: (r) => r[4] },
      { title: "IP address", value: (r) => r[5] }, { title: "Model", value: (r) => r[6] },
    ],
  });
  const listDocument = () => xmlDocument(["r", ["GroupID", groupSelect.value],
    ["ShowSubgroup", subGroups.checked ? 1 : 0], ["ShowSubGroups", subGroups.checked ? 1 : 0]]);

  const load = async () => {
    const text = await callText("hubdesk.cgi", "GetClientsForAssets", { xml: listDocument() });
    if (text.startsWith("<?xml")) throw new Error("The inventory cannot be read.");
    // The names come XML-escaped; the GUID (0) and the address (5) as they are.
    const rows = parseList(text)[0] || [];
    table.setRows(rows.map((r) => r.map((v, i) => (i === 0 || i === 5 ? v : unescapeXml(v)))));
    status(`${table.rows.length} computers.`, "ok");
  };
  const show = async (guid) => {
    chosen = guid;
    const doc = await callXml("hubdesk.cgi", "GetAssetDetails", { xml: xmlDocument(["r", ["ClientGUID", guid]]) });
    clear(details);
    if (responseWord(doc)) {
      details.append("No inventory for this computer.");
      return;
    }
    details.append(el("ul", null, tree(doc.documentElement)));
  };
  table.onSelect = () => {
    const [row] = table.selectedRows().filter((r) => r[0] !== chosen);
    if (row) show(row[0]).catch((e) => status(e.message, "error"));
  };
  const download = async (command, xml) => {
    const { blob, name } = await callDownload("hubdesk.cgi", command, { xml });
    saveBlob(blob, name);
  };
  const safe = (run) => () => run().catch((e) => status(e.message, "error"));
  groupSelect.addEventListener("change", safe(load));
  subGroups.addEventListener("change", safe(load));
  main.append(
    el("div", { class: "toolbar" }, el("label", null, "Group ", groupSelect),
      el("label", null, subGroups, " Sub-groups"),
      button("Download list", safe(() => download("DownloadAssetMgmtInCsv", listDocument())), { id: "download-assets" }),
      button("Download details", safe(async () => {
        if (!chosen) throw new Error("Select a computer first.");
        await download("DownloadAssetDetailsInCsv", xmlDocument(["r", ["ClientGUID", chosen]]));
      }), { id: "download-asset-details" })),
    el("div", { class: "layout" }, table.element, details));
  for (const group of await allGroups()) {
    groupSelect.append(el("option", { value: group.id }, "\u00a0".repeat(group.depth * 2) + group.name));
  }
  await load();
  // A client's page links here with its GUID: its details at once.
  const asked = new URLSearchParams(location.search).get("guid") || "";
  if (/^\{?[0-9A-Fa-f-]{1,64}\}?$/.test(asked)) await show(asked);
});
