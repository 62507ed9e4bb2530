// shell.js: what every signed-in page has: the navigation, the signed-in
// user and sign-out, a status line, and error reporting. A page calls
// startPage(id, build) and builds into the <main> it is handed.
import { resume, signOut, userName, SessionOver } from "./console.js";
import { button, el, setText } from "./dom.js";

// The pages of the console, in the order of the navigation. A new page
// family adds its line here (and its .html and pages/*.js).
export const PAGES = [
  { id: "groups", file: "groups.html", title: "Groups" },
  { id: "clients", file: "clients.html", title: "Clients" },
  { id: "deploy", file: "deploy.html", title: "Remote deployment" },
  { id: "settings", file: "settings.html", title: "Settings" },
  { id: "dlp", file: "dlp.html", title: "DLP" },
  { id: "inventory", file: "inventory.html", title: "Inventory" },
  { id: "directory", file: "directory.html", title: "Directory sync" },
  { id: "install", file: "install.html", title: "Install settings" },
];

let statusLine = null;

// Shows `text` in the status line; `kind` "error" marks a failure.
export function status(text, kind = "info") {
  if (!statusLine) return;
  setText(statusLine, text);
  statusLine.className = "status " + kind;
}

export function reportError(error) {
  if (error instanceof SessionOver) return;
  status(error && error.message ? error.message : String(error), "error");
}

export async function startPage(id, build) {
  try {
    await resume();
  } catch (error) {
    if (!(error instanceof SessionOver)) document.body.textContent = "The console cannot be reached.";
    return;
  }
  const page = PAGES.find((p) => p.id === id);
  document.title = (page ? page.title : id) + " - Console";
  const nav = el("nav", { class: "pages" },
    PAGES.map((p) => el("a", { href: p.file, class: p.id === id ? "current" : undefined }, p.title)));
  const who = el("span", { class: "who", id: "signed-in-user" }, userName());
  const header = el("header", null, el("span", { class: "brand" }, "Console"), nav,
    el("span", { class: "account" }, who, button("Sign out", () => signOut(), { id: "sign-out" })));
  statusLine = el("div", { class: "status info", id: "status", role: "status" });
  const main = el("main", { id: "page-" + id });
  document.body.append(header, statusLine, main);
  try {
    await build(main);
  } catch (error) {
    reportError(error);
  }
}
