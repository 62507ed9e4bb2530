// shell.js: what every signed-in page has: the navigation, the signed-in
// user and sign-out, a status line, and error reporting. A page calls
// startPage(id, build) and builds into the <main> it is handed.
import { goToSignIn, resume, signedIn, signOut, userName, SessionOver } from "./console.js";
import { button, el, setText } from "./dom.js";

// The pages of the console, in the order of the navigation. A new page
// family adds its line here (and its .html and pages/*.js).
export const PAGES = [
  { id: "overview", file: "overview.html", title: "Overview" },
  { id: "groups", file: "groups.html", title: "Groups" },
  { id: "clients", file: "clients.html", title: "Clients" },
  { id: "deploy", file: "deploy.html", title: "Remote deployment" },
  { id: "settings", file: "settings.html", title: "Settings" },
  { id: "dlp", file: "dlp.html", title: "DLP" },
  { id: "inventory", file: "inventory.html", title: "Inventory" },
  { id: "directory", file: "directory.html", title: "Directory sync" },
  { id: "install", file: "install.html", title: "Install settings" },
];

// Pages reached from others, not from the navigation.
const OTHER_TITLES = { status: "Client" };

let statusLine = null;
let heading = null;

// The page's heading, for a page that names what it shows.
export function setHeading(text) {
  if (heading) setText(heading, text);
}

// Shows `text` in the status line; `kind` "error" marks a failure.
export function status(text, kind = "info") {
  if (!statusLine) return;
  setText(statusLine, text);
  statusLine.className = "status " + kind;
}

// A button that runs `run`: the status line's old message is cleared when
// it starts, the button is busy (disabled, aria-busy) until the request
// ends, and a failure is reported.
export function actionButton(label, run, attrs = {}) {
  const b = button(label, async () => {
    if (b.disabled) return;
    status("");
    b.disabled = true;
    b.setAttribute("aria-busy", "true");
    try {
      await run();
    } catch (error) {
      reportError(error);
    } finally {
      b.disabled = false;
      b.removeAttribute("aria-busy");
    }
  }, attrs);
  return b;
}

export function reportError(error) {
  if (error instanceof SessionOver) return;
  status(error && error.message ? error.message : String(error), "error");
}

// A page left after signing out keeps nothing of the console's data: what
// it showed is dropped as it goes (so Back cannot bring it from the
// browser's page cache), and a page brought back all the same goes to the
// sign-in.
function dropDataWhenSignedOut() {
  window.addEventListener("pagehide", () => {
    if (!signedIn()) document.body.replaceChildren();
  });
  window.addEventListener("pageshow", (event) => {
    if (event.persisted && !signedIn()) {
      try {
        goToSignIn("signedout");
      } catch (error) {
        // SessionOver: the page is already on its way.
      }
    }
  });
}

// A SessionOver is how a request ends the page on its way to the sign-in:
// wherever it is thrown, it is no error to report.
function quietSessionOver() {
  window.addEventListener("unhandledrejection", (event) => {
    if (event.reason instanceof SessionOver) event.preventDefault();
  });
  window.addEventListener("error", (event) => {
    if (event.error instanceof SessionOver) event.preventDefault();
  });
}

export async function startPage(id, build) {
  quietSessionOver();
  dropDataWhenSignedOut();
  try {
    await resume();
  } catch (error) {
    if (!(error instanceof SessionOver)) document.body.textContent = "The console cannot be reached.";
    return;
  }
  const page = PAGES.find((p) => p.id === id);
  const title = page ? page.title : OTHER_TITLES[id] || id;
  document.title = title + " - Console";
  const nav = el("nav", { class: "pages", "aria-label": "Console pages" },
    PAGES.map((p) => el("a", { href: p.file, class: p.id === id ? "current" : undefined,
      "aria-current": p.id === id ? "page" : undefined }, p.title)));
  const who = el("span", { class: "who", id: "signed-in-user" }, userName());
  const header = el("header", null,
    el("a", { class: "skip", href: "#page-" + id }, "Skip to the page"),
    el("span", { class: "brand" }, "Console"), nav,
    el("span", { class: "account" }, who, button("Sign out", () => signOut().catch(reportError), { id: "sign-out" })));
  statusLine = el("div", { class: "status info", id: "status", role: "status" });
  heading = el("h1", { id: "page-title" }, title);
  const main = el("main", { id: "page-" + id, tabindex: -1 }, heading);
  document.body.append(header, statusLine, main);
  try {
    await build(main);
  } catch (error) {
    reportError(error);
  }
  // The page has shown what it first loads (the tests and the benchmarks
  // wait for this).
  document.body.dataset.ready = "1";
}
