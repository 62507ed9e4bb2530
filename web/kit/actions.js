// actions.js: the actions sent to clients through the agent server, shared
// by the client list and a client's own page.

// The actions of the client list: command, request root, label.
export const ACTIONS = [
  ["scan", "scan", "Scan"], ["stopscan", "stopscan", "Stop scan"],
  ["update", "update", "Update"], ["rollback", "rollback", "Roll back update"],
  ["tuneup", "tuneup", "Tune-up"], ["stoptuneup", "stoptuneup", "Stop tune-up"],
  ["appctrl", "appctrl", "Application control"], ["stopappctrl", "stopappctrl", "Stop application control"],
  ["PerformVulnScan", "PerformVulnScan", "Vulnerability scan"], ["StopVulnScan", "StopVulnScan", "Stop vulnerability scan"],
  ["startdlpscan", "startdlpscan", "DLP scan"], ["stopdlpscan", "stopdlpscan", "Stop DLP scan"],
  ["startpatchscan", "startpatchscan", "Patch scan"], ["stoppatchscan", "stoppatchscan", "Stop patch scan"],
  ["rwsettings", "rwsettings", "Send removal settings"],
];

// The request document of action `command` for the clients `guids`.
export function actionDocument(command, guids, { bootScan = false, groupId = 0, subGroups = true } = {}) {
  const [, root] = ACTIONS.find(([c]) => c === command);
  const children = [["GUIDs", ...guids.map((guid) => ["GUID", guid])]];
  if (command === "scan") children.push(["BootTimeScan", { bootTimeScanMode: 0 }, bootScan ? 1 : 0]);
  if (command === "rollback") children.unshift(["GroupID", groupId], ["ShowSubGroups", subGroups ? 1 : 0]);
  return [root, ...children];
}
