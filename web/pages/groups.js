// groups.js: the group tree page: list, create, rename, move, delete.
import { callXml } from "../kit/console.js";
import { button, clear, el } from "../kit/dom.js";
import { allGroups, groupGuids, policiesAndAdministrators } from "../kit/groups.js";
import { actionButton, startPage, status } from "../kit/shell.js";
import { GroupTree } from "../kit/tree.js";
import { responseWord, xmlDocument } from "../kit/xml.js";

startPage("groups", async (main) => {
  let groups = [];
  let selected = null;
  const tree = new GroupTree({ id: "group-tree", label: "Groups", onChoose: (group) => {
    selected = group;
    render();
  } });
  const treeFilter = el("input", { type: "search", id: "group-filter", maxlength: 259, autocomplete: "off" });
  treeFilter.addEventListener("input", () => render());
  const details = el("div", { id: "group-details" });
  const nameInput = el("input", { id: "group-name", maxlength: 259 });
  const moveTarget = el("select", { id: "move-target" });
  const policySelect = el("select", { id: "policy" });
  const policySubgroups = el("input", { type: "checkbox", id: "policy-subgroups" });
  const adminSelect = el("select", { id: "group-admin" });
  const admins = el("ul", { id: "group-admins" });
  let guids = new Map();
  let known = { policies: [], associations: [] };
  const byGuid = new Map();

  const act = async (label, run) => {
    if (!selected) {
      status("Choose a group first.", "error");
      return;
    }
    const word = await run();
    if (word === "cancelled") return;
    if (word === "FALSE" || word === "") {
      status(`${label}: the console refused it.`, "error");
      return;
    }
    status(`${label}: done.`, "ok");
    await load(label === "Delete" ? null : selected.id);
  };

  const toolbar = el("div", { class: "toolbar" }, el("label", null, "Group name ", nameInput),
    actionButton("Create sub-group", () => act("Create", async () => {
      const answer = await callXml("hubdesk.cgi", "creategroup", {
        exml: xmlDocument(["Group", ["GroupName", nameInput.value], ["ParentGroupID", selected.id]]),
      });
      const word = responseWord(answer);
      return /^[0-9]+$/.test(word) ? word : "FALSE";
    }), { id: "create-group" }),
    actionButton("Rename", () => act("Rename", async () => responseWord(await callXml("hubdesk.cgi",
      "renamegroup", { exml: xmlDocument(["Group", ["GroupID", selected.id], ["GroupName", nameInput.value]]) }))),
    { id: "rename-group" }),
    el("label", null, "Move below ", moveTarget),
    actionButton("Move", () => act("Move", async () => responseWord(await callXml("hubdesk.cgi", "movegroup", {
      xml: xmlDocument(["Group", ["SrcGrpID", selected.id], ["DestGrpID", moveTarget.value]]),
    }))), { id: "move-group" }),
    actionButton("Delete", () => act("Delete", async () => {
      if (!window.confirm(`Delete group ${selected.name}?`)) return "cancelled";
      return responseWord(await callXml("hubdesk.cgi", "deletegroup", {
        exml: xmlDocument(["Group", ["GroupID", selected.id]]),
      }));
    }), { id: "delete-group" }));

  const setAdmin = async (command, adminGuid) => {
    const doc = await callXml("hubdesk.cgi", command, {
      xml: xmlDocument(["r", ["GroupAdminGUID", adminGuid], ["GroupGUID", guids.get(selected.id) || ""]]),
    });
    return responseWord(doc);
  };

  const showDetails = () => {
    clear(details);
    clear(admins);
    if (!selected) return;
    nameInput.value = selected.name;
    policySelect.value = String(selected.policyId);
    const groupGuid = guids.get(selected.id);
    for (const a of known.associations.filter((a) => a.groupGuid === groupGuid)) {
      admins.append(el("li", null, a.name, " ", button("Unassign",
        () => act("Unassign", () => setAdmin("UnAssignGroupAdmin", a.adminGuid)), { class: "unassign" })));
    }
    details.append(el("table", { class: "grid" },
      el("tr", null, el("th", null, "Group"), el("td", { id: "detail-name" }, selected.name)),
      el("tr", null, el("th", null, "Id"), el("td", null, String(selected.id))),
      el("tr", null, el("th", null, "Policy"), el("td", { id: "detail-policy" }, selected.policyName)),
      el("tr", null, el("th", null, "Directory sync"), el("td", null, selected.syncStatus ? "yes" : "no"))));
  };

  const render = () => {
    clear(moveTarget);
    tree.render(groups, selected ? selected.id : null, treeFilter.value);
    for (const group of groups) {
      moveTarget.append(el("option", { value: group.id }, "\u00a0".repeat(group.depth * 2) + group.name));
    }
    showDetails();
  };

  const load = async (keep) => {
    groups = await allGroups();
    known = await policiesAndAdministrators();
    guids = await groupGuids(groups);
    clear(policySelect).append(...known.policies.map((p) => el("option", { value: p.id }, p.name)));
    // The console lists administrators only through their groups: one
    // unassigned from their last group stays offered while the page is open.
    for (const a of known.associations) byGuid.set(a.adminGuid, a.name);
    clear(adminSelect).append(...[...byGuid].map(([guid, name]) => el("option", { value: guid }, name)));
    adminBar.hidden = byGuid.size === 0;
    selected = groups.find((g) => g.id === keep) || groups[0] || null;
    render();
  };

  const policyBar = el("div", { class: "toolbar" }, el("label", null, "Policy ", policySelect),
    el("label", null, policySubgroups, " Also sub-groups"),
    actionButton("Apply policy", () => act("Apply policy", async () => responseWord(await callXml("hubdesk.cgi",
      "SetPolicy", { xml: xmlDocument(["r", ["GroupID", selected.id], ["PolicyID", policySelect.value],
        ["ApplyToSubgroups", policySubgroups.checked ? 1 : 0]]) }))), { id: "apply-policy" }));
  const adminBar = el("div", { id: "admin-section" }, el("h2", null, "Group administrators"), admins,
    el("div", { class: "toolbar" }, el("label", null, "Administrator ", adminSelect),
      actionButton("Assign", () => act("Assign", () => setAdmin("AssignGroupAdmin", adminSelect.value)),
        { id: "assign-admin" })));
  main.append(toolbar, policyBar, el("div", { class: "layout" },
    el("div", null, el("label", null, "Find a group ", treeFilter), tree.element), el("div", null, details, adminBar)));
  await load(null);
});
