// settings.js: the client feature settings: application control, tune-up,
// vulnerability scan, patch scan and the removal type. Each is shown from
// its show command and saved with the same element names.
import { callXml } from "../kit/console.js";
import { button, clear, el } from "../kit/dom.js";
import { startPage, status } from "../kit/shell.js";
import { responseWord, xmlDocument } from "../kit/xml.js";

const SECTIONS = [
  { id: "appctrl", title: "Application control", show: "ShowAppCtrlSettings", save: "SaveAppCtrlSettings" },
  { id: "tuneup", title: "Tune-up", show: "ShowTuneupSettings", save: "SaveTuneUpSettings" },
  { id: "vulnscan", title: "Vulnerability scan", show: "GetVulnScanSettings", save: "SaveVulnScanSettings" },
  { id: "patchscan", title: "Patch scan", show: "GetPatchScanSettings", save: "SavePatchScanSettings" },
  { id: "rw", title: "Removal type", show: "ShowRWSettings", save: "SaveRWSettings" },
];

const LABELS = {
  AppScanType: "Scan option", ScanPriority: "Scan priority", DiskCleanup: "Disk clean-up",
  RegistryCleanup: "Registry clean-up", DefragAtNextBoot: "Defragment at next boot",
  VendorType: "Vendor type (1-3)", ScanMode: "Scan mode", RemovalType: "Removal type",
};

async function section(spec) {
  const box = el("fieldset", { id: "settings-" + spec.id }, el("legend", null, spec.title));
  const doc = await callXml("hubdesk.cgi", spec.show, { xml: "<r/>" });
  const root = doc.documentElement;
  if (!root || root.children.length === 0) {
    box.append(el("p", null, "These settings cannot be read."));
    return box;
  }
  const fields = [];
  for (const child of root.children) {
    const value = child.textContent;
    const flag = value === "TRUE" || value === "FALSE";
    const input = flag
      ? el("input", { type: "checkbox", name: child.nodeName, checked: value === "TRUE" })
      : el("input", { type: "number", min: 0, max: 255, name: child.nodeName, value });
    fields.push([child.nodeName, flag, input]);
    box.append(el("div", null, el("label", null, (LABELS[child.nodeName] || child.nodeName) + " ", input)));
  }
  box.append(button("Save", async () => {
    try {
      const values = fields.map(([name, flag, input]) => [name, flag ? (input.checked ? 1 : 0) : input.value]);
      const answer = await callXml("hubdesk.cgi", spec.save, { xml: xmlDocument([root.nodeName, ...values]) });
      const ok = responseWord(answer) === "TRUE";
      status(`${spec.title}: ${ok ? "saved" : "refused (check the values)"}.`, ok ? "ok" : "error");
    } catch (error) {
      status(error.message, "error");
    }
  }, { class: "save" }));
  return box;
}

startPage("settings", async (main) => {
  clear(main);
  for (const spec of SECTIONS) main.append(await section(spec));
});
