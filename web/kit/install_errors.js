// install_errors.js: the error codes the remote installation ends with (the
// installer's and the network layer's), as a name and what to check.
export const INSTALL_ERRORS = {
  2: ["Package not found", "Put the client package in the console's client build folder."],
  5: ["Access denied", "Use an account that is an administrator of the machine."],
  53: ["Network path not found",
    "Check that the machine is switched on, its name resolves and file sharing is reachable from the console."],
  67: ["Name refused", "Check the machine's name, and that its address lies in the networks the console may reach."],
  1053: ["Setup service did not start", "Check the machine's service manager and its event log."],
  1326: ["Wrong account or password", "Check the account name (DOMAIN\\user) and its password."],
  1460: ["Timed out", "The machine took longer than allowed: check its network and load, then run again."],
  1603: ["Install failed", "Read the installer log on the machine; another security product may be in the way."],
};

// "Network path not found (53)"; the bare number for a code not known.
export function installErrorName(code) {
  const known = INSTALL_ERRORS[code];
  return known ? `${known[0]} (${code})` : String(code);
}
