// groups.js: the group tree page: list, create, rename, move, delete.
import { callXml } from "../kit/console.js";
import { button, clear, el } from "../kit/dom.js";
import { allGroups } from "../kit/groups.js";
import { startPage, status } from "../kit/shell.js";
import { responseWord, xmlDocument } from "../kit/xml.js";

startPage("groups", async (main) => {
  let groups = [];
  let selected = null;
  const tree = el("div", { class: "tree", id: "group-tree" });
  const details = el("div", { id: "group-details" });
  const nameInput = el("input", { id: "group-name", maxlength: 259, placeholder: "Group name" });
  const moveTarget = el("select", { id: "move-target" });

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

  const toolbar = el("div", { class: "toolbar" }, nameInput,
    button("Create sub-group", () => act("Create", async () => {
      const answer = await callXml("hubdesk.cgi", "creategroup", {
        exml: xmlDocument(["Group", ["GroupName", nameInput.value], ["ParentGroupID", selected.id]]),
      });
      const word = responseWord(answer);
      return /^[0-9]+$/.test(word) ? word : "FALSE";
    }), { id: "create-group" }),
    button("Rename", () => act("Rename", async () => responseWord(await callXml("hubdesk.cgi",
      "renamegroup", { exml: xmlDocument(["Group", ["GroupID", selected.id], ["GroupName", nameInput.value]]) }))),
    { id: "rename-group" }),
    el("label", null, "Move below ", moveTarget),
    button("Move", () => act("Move", async () => responseWord(await callXml("hubdesk.cgi", "movegroup", {
      xml: xmlDocument(["Group", ["SrcGrpID", selected.id], ["DestGrpID", moveTarget.value]]),
    }))), { id: "move-group" }),
    button("Delete", () => act("Delete", async () => {
      if (!window.confirm(`Delete group ${selected.name}?`)) return "cancelled";
      return responseWord(await callXml("hubdesk.cgi", "deletegroup", {
        exml: xmlDocument(["Group", ["GroupID", selected.id]]),
      }));
    }), { id: "delete-group" }));

  const showDetails = () => {
    clear(details);
    if (!selected) return;
    nameInput.value = selected.name;
    details.append(el("table", { class: "grid" },
      el("tr", null, el("th", null, "Group"), el("td", { id: "detail-name" }, selected.name)),
      el("tr", null, el("th", null, "Id"), el("td", null, String(selected.id))),
      el("tr", null, el("th", null, "Policy"), el("td", { id: "detail-policy" }, selected.policyName)),
      el("tr", null, el("th", null, "Directory sync"), el("td", null, selected.syncStatus ? "yes" : "no"))));
  };

  const render = () => {
    clear(tree);
    clear(moveTarget);
    const lists = new Map();
    const root = el("ul");
    tree.append(root);
    lists.set(0, root);
    for (const group of groups) {
      const node = el("span", {
        class: "node" + (selected && selected.id === group.id ? " selected" : ""),
        "data-group-id": group.id,
      }, group.name);
      node.addEventListener("click", () => {
        selected = group;
        render();
      });
      const children = el("ul");
      lists.set(group.id, children);
      (lists.get(group.parent) || root).append(el("li", null, node, children));
      moveTarget.append(el("option", { value: group.id }, "\u00a0".repeat(group.depth * 2) + group.name));
    }
    showDetails();
  };

  const load = async (keep) => {
    groups = await allGroups();
    selected = groups.find((g) => g.id === keep) || groups[0] || null;
    render();
  };

  main.append(toolbar, el("div", { class: "layout" }, tree, details));
  await load(null);
});
