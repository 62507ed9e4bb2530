// groups.js: the group tree as the client manager lists it, shared by the
// pages that choose a group.
import { callXml } from "./console.js";
import { xmlDocument } from "./xml.js";

// The direct sub-groups of `groupId` (0: the root group itself).
export async function subGroups(groupId) {
  const doc = await callXml("hubdesk.cgi", "ShowSubGroupsForGroup", {
    xml: xmlDocument(["SubGroups", ["GroupID", groupId], ["ShowSubgroup", 0]]),
  });
  return Array.from(doc.getElementsByTagName("subgroup"), (node) => ({
    id: Number(node.getAttribute("id")),
    parent: Number(node.getAttribute("parentid")),
    name: node.getAttribute("name") || "",
    hasChild: node.getAttribute("haschild") === "1",
    policyId: Number(node.getAttribute("policyid")),
    policyName: node.getAttribute("policyname") || "",
    syncStatus: Number(node.getAttribute("syncstatus")),
  }));
}

// Every group, in tree order, each with its depth.
export async function allGroups() {
  const out = [];
  const walk = async (id, depth) => {
    for (const group of await subGroups(id)) {
      out.push({ ...group, depth });
      if (group.hasChild) await walk(group.id, depth + 1);
    }
  };
  await walk(0, 0);
  return out;
}

// Group id -> GUID, as the directory-synchronisation list gives them (the
// group administrators are associated with groups by GUID).
export async function groupGuids(groups) {
  const guids = new Map();
  for (const parent of [0, ...groups.filter((g) => g.hasChild).map((g) => g.id)]) {
    const doc = await callXml("fieldkit.cgi", "GetSyncGroups", {
      xml: xmlDocument(["r", ["GroupID", parent], ["SyncStatus", 0]]),
    });
    for (const node of doc.getElementsByTagName("subgroup")) {
      guids.set(Number(node.getAttribute("id")), node.getAttribute("guid") || "");
    }
  }
  return guids;
}

// The policies and the group administrators' associations (the latter only
// for a user who may see them).
export async function policiesAndAdministrators() {
  const doc = await callXml("hubdesk.cgi", "PrintAllPoliciesAndGA", { xml: "<r/>" });
  return {
    policies: Array.from(doc.getElementsByTagName("Policy"),
      (n) => ({ id: Number(n.getAttribute("id")), name: n.textContent })),
    associations: Array.from(doc.getElementsByTagName("GroupAdmin"), (n) => ({
      adminGuid: n.getAttribute("gaguid") || "",
      groupGuid: n.getAttribute("grouguid") || "",
      name: n.textContent.trim(),
    })),
  };
}
