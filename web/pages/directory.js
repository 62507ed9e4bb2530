// directory.js: directory synchronisation: the groups bound to directory
// containers, binding a group (credentials checked, containers browsed),
// removing a binding, and the computers left out of synchronisation.
import { callXml } from "../kit/console.js";
import { button, clear, el, scroller } from "../kit/dom.js";
import { allGroups } from "../kit/groups.js";
import { actionButton, startPage, status } from "../kit/shell.js";
import { responseWord, xmlDocument } from "../kit/xml.js";

const EXCLUSION_TYPES = { 0: "Computer name", 1: "IP address", 2: "Address range" };

startPage("directory", async (main) => {
  const groupSelect = el("select", { id: "sync-group" });
  const synced = el("tbody", { id: "synced-groups" });
  const field = (id, attrs = {}) => el("input", { id, maxlength: 1023, ...attrs });
  const domain = field("dir-domain");
  const user = field("dir-user", { autocomplete: "off" });
  const password = field("dir-password", { type: "password", autocomplete: "new-password" });
  const interval = el("input", { id: "dir-interval", type: "number", min: 1, value: 60 });
  const autoInstall = el("input", { id: "dir-auto-install", type: "checkbox" });
  const containers = el("ul", { id: "containers" });
  const exclusions = el("tbody", { id: "exclusions" });
  const exType = el("select", { id: "exclusion-type" },
    Object.entries(EXCLUSION_TYPES).map(([v, t]) => el("option", { value: v }, t)));
  const exValue = el("input", { id: "exclusion-value", maxlength: 259 });
  const credentials = () => [["DomainName", domain.value], ["Username", user.value], ["Password", password.value]];

  const loadSynced = async (groups) => {
    clear(synced);
    for (const parent of [0, ...groups.filter((g) => g.hasChild).map((g) => g.id)]) {
      const doc = await callXml("fieldkit.cgi", "GetSyncGroups",
        { xml: xmlDocument(["r", ["GroupID", parent], ["SyncStatus", 0]]) });
      for (const n of doc.getElementsByTagName("subgroup")) {
        if (n.getAttribute("syncstatus") !== "1") continue;
        const id = n.getAttribute("id");
        synced.append(el("tr", null, el("td", null, n.getAttribute("name")), el("td", null, n.getAttribute("dcname")),
          el("td", null, n.getAttribute("adspath")), el("td", null, n.getAttribute("interval")),
          el("td", null, actionButton("Remove binding", async () => {
            const answer = await callXml("fieldkit.cgi", "RemoveSync", { xml: xmlDocument(["r", ["GroupID", id]]) });
            status(responseWord(answer) === "TRUE" ? "Binding removed." : "The binding was not removed.",
              responseWord(answer) === "TRUE" ? "ok" : "error");
            await loadSynced(groups);
          }))));
      }
    }
    if (!synced.firstChild) synced.append(el("tr", null, el("td", { colspan: 5 }, "No group is synchronised.")));
  };

  const validate = async () => {
    const doc = await callXml("fieldkit.cgi", "ValidateUser", { exml: xmlDocument(["r", ...credentials()]) });
    const word = responseWord(doc);
    status({ VALID_USER: "The account is valid.", INVALID_CREDENTIALS: "The account or password is wrong.",
      CONNECTION_FAILED: "The directory cannot be reached." }[word] || "The account cannot be checked.",
    word === "VALID_USER" ? "ok" : "error");
  };
  let browsed = [];
  const browse = async () => {
    const doc = await callXml("fieldkit.cgi", "GetAllADCFolders", { exml: xmlDocument(["r", ...credentials()]) });
    clear(containers);
    browsed = Array.from(doc.getElementsByTagName("container"), (c) => ({
      name: c.getElementsByTagName("common_name")[0]?.textContent || "",
      children: c.getElementsByTagName("childrens")[0]?.textContent || "0",
    }));
    for (const c of doc.getElementsByTagName("container")) {
      const path = c.getElementsByTagName("ads_path")[0]?.textContent || "";
      const name = c.getElementsByTagName("common_name")[0]?.textContent || "";
      containers.append(el("li", null, el("label", null,
        el("input", { type: "radio", name: "container", value: path, "data-cn": name }), ` ${name} (${path})`)));
    }
    if (!containers.firstChild) containers.append(el("li", null, "No containers found."));
  };
  const bind = async (groups) => {
    const chosen = containers.querySelector("input[name=container]:checked");
    if (!chosen) return status("Choose a container first.", "error");
    const doc = await callXml("fieldkit.cgi", "SyncGroup", { exml: xmlDocument(["r", ...credentials(),
      ["ActiveDirectory", domain.value], ["GroupID", groupSelect.value], ["SyncInterval", interval.value],
      ["ADSPath", chosen.value], ["IsInstallAuto", autoInstall.checked ? 1 : 0],
      ["SelContainer", ["ADSPath", chosen.value], ["CN", chosen.getAttribute("data-cn")]]]) });
    status(responseWord(doc) === "TRUE" ? "The group is synchronised." : "The group could not be bound.",
      responseWord(doc) === "TRUE" ? "ok" : "error");
    await loadSynced(groups);
  };

  // The browsed containers, in their pre-order with child counts, mirrored
  // as groups below the chosen group.
  const importGroups = async () => {
    if (!browsed.length) return status("Browse the containers first.", "error");
    const doc = await callXml("hubdesk.cgi", "ImportActDirectories", { xml: xmlDocument(["r",
      ["GroupID", groupSelect.value],
      ["Containers", ...browsed.map((c) => ["Container", ["CommonName", c.name], ["Childrens", c.children]])]]) });
    const ok = responseWord(doc) === "TRUE";
    status(ok ? "The containers were imported as groups." : "The containers were not imported.", ok ? "ok" : "error");
  };

  let items = [];
  const showExclusions = () => {
    clear(exclusions);
    items.forEach(([type, value], index) => exclusions.append(el("tr", null,
      el("td", null, EXCLUSION_TYPES[type] || type), el("td", null, value),
      el("td", null, button("Remove", () => {
        items.splice(index, 1);
        showExclusions();
      })))));
  };
  const loadExclusions = async () => {
    const doc = await callXml("fieldkit.cgi", "ShowActDirExclusionPage", { xml: "<r/>" });
    items = Array.from(doc.getElementsByTagName("ExcludedItem"), (n) => [n.getAttribute("exType"), n.textContent]);
    showExclusions();
  };
  const saveExclusions = async () => {
    if (items.some(([, value]) => /[;^]/.test(value))) return status("A value may not hold ; or ^.", "error");
    const text = items.map(([type, value]) => `${type}^${value}`).join(";");
    const doc = await callXml("fieldkit.cgi", "SaveActDirExcludeList", { xml: xmlDocument(["r", ["List", text]]) });
    const ok = responseWord(doc) === "TRUE";
    status(ok ? "Exclusions saved." : "The exclusions were not saved.", ok ? "ok" : "error");
    await loadExclusions();
  };

  // The exclusions are shown to be edited once the stored ones are in:
  // loaded after, they would replace what a quick user added.
  await loadExclusions();
  const groups = await allGroups();
  for (const g of groups) groupSelect.append(el("option", { value: g.id }, "\u00a0".repeat(g.depth * 2) + g.name));
  main.append(
    el("fieldset", null, el("legend", null, "Synchronised groups"),
      scroller("Synchronised groups", el("table", { class: "grid" }, el("thead", null, el("tr", null, el("th", null, "Group"),
        el("th", null, "Controller"), el("th", null, "Container"), el("th", null, "Interval (minutes)"),
        el("th", null, "Binding"))), synced))),
    el("fieldset", null, el("legend", null, "Bind a group to a directory container"),
      el("div", { class: "toolbar" }, el("label", null, "Domain or controller ", domain),
        el("label", null, "Account ", user), el("label", null, "Password ", password),
        actionButton("Check account", validate, { id: "check-account" }),
        actionButton("Browse containers", browse, { id: "browse-containers" })),
      containers,
      el("div", { class: "toolbar" }, el("label", null, "Group ", groupSelect),
        el("label", null, "Every ", interval, " minutes"), el("label", null, autoInstall, " Install clients"),
        actionButton("Synchronise", () => bind(groups), { id: "bind-group" }),
        actionButton("Import containers as groups", importGroups, { id: "import-containers" }))),
    el("fieldset", null, el("legend", null, "Left out of synchronisation"),
      scroller("Exclusions", el("table", { class: "grid", id: "exclusion-table" }, exclusions)),
      el("div", { class: "toolbar" }, el("label", null, "Kind ", exType), el("label", null, "Value ", exValue),
        button("Add", () => {
          if (!exValue.value.trim()) return;
          items.push([exType.value, exValue.value.trim()]);
          exValue.value = "";
          showExclusions();
        }, { id: "add-exclusion" }),
        actionButton("Save", saveExclusions, { id: "save-exclusions" }))));
  await loadSynced(groups);
});
