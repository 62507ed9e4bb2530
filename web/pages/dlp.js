// dlp.js: the DLP scan settings. The show document is edited in place (the
// flags and statuses its attributes carry, the texts of paths and
// exclusions) and sent back whole: the save reads the same elements and
// attributes and ignores the names it does not need.
import { callXml } from "../kit/console.js";
import { button, clear, el } from "../kit/dom.js";
import { parseXml, responseWord } from "../kit/xml.js";
import { actionButton, startPage, status } from "../kit/shell.js";

// Attributes an administrator sets; the others (ID, Name, NoOfWords) are
// shown as text.
const EDITABLE = new Set(["Status", "ExcludeInclude", "ScanType", "MtchWrd", "MtchCase"]);
// Elements whose text is edited.
const TEXTS = new Set(["ScanPriority", "Path", "Exclusion"]);
// Lists to which the administrator adds entries: element, entry name, attributes.
const ADDABLE = { ScanPath: ["Path", { ExcludeInclude: "1" }], Exclusions: ["Exclusion", {}] };

function editor(node, rerender) {
  const item = el("li", { "data-element": node.nodeName }, el("strong", null, node.nodeName));
  for (const attr of Array.from(node.attributes)) {
    if (EDITABLE.has(attr.name)) {
      const input = el("input", { type: "number", min: 0, max: 255, name: attr.name, value: attr.value });
      input.addEventListener("change", () => node.setAttribute(attr.name, input.value));
      item.append(el("label", null, ` ${attr.name} `, input));
    } else {
      item.append(` ${attr.name}: ${attr.value}`);
    }
  }
  if (TEXTS.has(node.nodeName)) {
    const input = el("input", { name: node.nodeName, value: node.textContent, maxlength: 1023, "aria-label": node.nodeName });
    input.addEventListener("change", () => {
      node.textContent = input.value;
    });
    item.append(" ", input);
    if (node.nodeName !== "ScanPriority") {
      item.append(button("Remove", () => {
        node.remove();
        rerender();
      }));
    }
  } else if (node.nodeName === "Content") {
    item.append(" ", node.textContent);
  }
  const children = Array.from(node.children);
  if (children.length || ADDABLE[node.nodeName]) {
    const list = el("ul", null, children.map((c) => editor(c, rerender)));
    item.append(list);
    if (ADDABLE[node.nodeName]) {
      const [name, attrs] = ADDABLE[node.nodeName];
      item.append(button(`Add ${name.toLowerCase()}`, () => {
        const entry = node.ownerDocument.createElement(name);
        for (const [k, v] of Object.entries(attrs)) entry.setAttribute(k, v);
        node.appendChild(entry);
        rerender();
      }, { class: "add-" + name.toLowerCase() }));
    }
  }
  return item;
}

startPage("dlp", async (main) => {
  const form = el("ul", { id: "dlp-settings", class: "tree" });
  let doc = null;
  const render = () => {
    clear(form).append(editor(doc.documentElement, render));
  };
  const load = async () => {
    doc = await callXml("hubdesk.cgi", "GetDlpScanSettings", { xml: "<DlpSettings><Type>0</Type></DlpSettings>" });
    if (!doc.documentElement || doc.documentElement.nodeName !== "DlpSettings") {
      throw new Error("The DLP scan settings cannot be read.");
    }
    render();
  };
  const save = async () => {
    const text = new XMLSerializer().serializeToString(doc.documentElement);
    parseXml(text);
    const answer = await callXml("hubdesk.cgi", "SaveDlpScanSettings", { xml: text });
    const ok = responseWord(answer) === "TRUE";
    status(ok ? "DLP scan settings saved." : "The DLP scan settings were not saved.", ok ? "ok" : "error");
    await load();
  };
  main.append(el("div", { class: "toolbar" },
    actionButton("Save", () => save(), { id: "save-dlp" }),
    button("Reload", () => load().catch((e) => status(e.message, "error")))), form);
  await load();
});
