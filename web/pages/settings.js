// settings.js: the client feature settings: application control, tune-up,
// vulnerability scan, patch scan and the removal type. Each is shown from
// its show command and saved with the same element names.
import { callXml } from "../kit/console.js";
import { el } from "../kit/dom.js";
import { actionButton, startPage, status } from "../kit/shell.js";
import { parseXml, responseWord, xmlDocument } from "../kit/xml.js";

// The on-demand scan settings before any were saved: every value 0.
const SCAN_TEMPLATE = "<ScanSettings><ScanType>0</ScanType><ScanPriority>0</ScanPriority>" +
  "<ScanMode scanFileType='0' scanPackedFile='0' scanMailBoxes='0' scanArchiveFiles='0' " +
  "archiveScanLevel='0' actionForArchiveVirus='0' actionForVirus='0'>0</ScanMode>" +
  "<AntimalwareScan actionForMalware='0'>0</AntimalwareScan></ScanSettings>";

const SECTIONS = [
  { id: "scan", title: "On-demand scan", show: "GetScanSettings", save: "SaveScanSettings",
    request: "<ScanSettings><Type>0</Type></ScanSettings>", template: SCAN_TEMPLATE,
    // Boot-time scan is decided per scan order, not stored.
    skip: ["BootTimeScan"] },
  { id: "appctrl", title: "Application control", show: "ShowAppCtrlSettings", save: "SaveAppCtrlSettings" },
  { id: "tuneup", title: "Tune-up", show: "ShowTuneupSettings", save: "SaveTuneUpSettings" },
  { id: "vulnscan", title: "Vulnerability scan", show: "GetVulnScanSettings", save: "SaveVulnScanSettings" },
  { id: "patchscan", title: "Patch scan", show: "GetPatchScanSettings", save: "SavePatchScanSettings" },
  { id: "rw", title: "Removal type", show: "ShowRWSettings", save: "SaveRWSettings" },
];

const LABELS = {
  AppScanType: "Scan option", ScanPriority: "Scan priority", DiskCleanup: "Disk clean-up",
  RegistryCleanup: "Registry clean-up", DefragAtNextBoot: "Defragment at next boot",
  VendorType: "Vendor type", ScanMode: "Scan mode", RemovalType: "Removal type",
};

// The values each setting takes (a stored byte, 0 to 255, unless named
// here); checked before sending, with the reason shown at the field.
const RANGES = { VendorType: [1, 3] };
let fieldCount = 0;

async function section(form) {
  const box = el("fieldset", { id: "settings-" + form.id }, el("legend", null, form.title));
  let doc = await callXml("hubdesk.cgi", form.show, { xml: form.request || "<r/>" });
  let root = doc.documentElement;
  if ((!root || root.children.length === 0) && form.template) {
    box.append(el("p", null, "Nothing saved yet: these are empty settings."));
    doc = parseXml(form.template);
    root = doc.documentElement;
  }
  if (!root || root.children.length === 0) {
    box.append(el("p", null, "These settings cannot be read."));
    return box;
  }
  const checks = [];
  const reasons = new Map();
  // A number field with its range and the place for its reason.
  const number = (name, value) => {
    const [min, max] = RANGES[name] || [0, 255];
    const why = el("span", { class: "field-error", id: `field-error-${++fieldCount}` });
    const input = el("input", { type: "number", min, max, step: 1, name, value, required: true,
      "aria-describedby": why.id });
    checks.push(() => {
      const ok = /^[0-9]{1,3}$/.test(input.value) && Number(input.value) >= min && Number(input.value) <= max;
      why.textContent = ok ? "" : ` A whole number from ${min} to ${max}.`;
      input.setAttribute("aria-invalid", ok ? "false" : "true");
      return ok ? null : input;
    });
    reasons.set(input, why);
    return input;
  };
  const fields = [];
  for (const child of root.children) {
    if ((form.skip || []).includes(child.nodeName)) continue;
    const value = child.textContent;
    const flag = value === "TRUE" || value === "FALSE";
    const input = flag
      ? el("input", { type: "checkbox", name: child.nodeName, checked: value === "TRUE" })
      : number(child.nodeName, value);
    const attrs = Array.from(child.attributes, (a) => [a.name, number(child.nodeName + "." + a.name, a.value)]);
    fields.push([child.nodeName, flag, input, attrs]);
    box.append(el("div", null, el("label", null, (LABELS[child.nodeName] || child.nodeName) + " ", input),
      reasons.get(input), attrs.flatMap(([name, field]) => [el("label", null, " " + name + " ", field), reasons.get(field)])));
  }
  box.append(actionButton("Save", async () => {
    const wrong = checks.map((check) => check()).filter(Boolean);
    if (wrong.length) {
      wrong[0].focus();
      return status(`${form.title}: refused: check the marked values.`, "error");
    }
    const values = fields.map(([name, flag, input, attrs]) => [name,
      Object.fromEntries(attrs.map(([a, field]) => [a, field.value])), flag ? (input.checked ? 1 : 0) : input.value]);
    const answer = await callXml("hubdesk.cgi", form.save, { xml: xmlDocument([root.nodeName, ...values]) });
    const ok = responseWord(answer) === "TRUE";
    if (!ok) return status(`${form.title}: refused by the console.`, "error");
    // What the console now holds, read back.
    box.replaceWith(await section(form));
    status(`${form.title}: saved.`, "ok");
  }, { class: "save" }));
  return box;
}

startPage("settings", async (main) => {
  for (const form of SECTIONS) main.append(await section(form));
  const sync = await callXml("hubdesk.cgi", "PatchSyncStatus", { xml: "<r/>" });
  main.querySelector("#settings-patchscan").append(el("p", { id: "patch-sync" },
    responseWord(sync) === "TRUE" ? "A patch management server is in sync." : "No patch management server is in sync."));
});
