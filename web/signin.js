// signin.js: the sign-in form. On success the tab keeps the session number
// and opens the client list; the cookie the answer set carries the secret.
import { signIn } from "./kit/console.js";

const form = document.getElementById("signin");
const statusLine = document.getElementById("status");
// Why the page was sent here: only these words are shown, as these texts,
// so a link cannot put its own words on the sign-in page.
const REASONS = {
  ended: "Your session has ended. Please sign in again.",
  signedout: "You have signed out.",
};
const query = new URLSearchParams(location.search);
const reason = query.get("reason");
if (reason && Object.hasOwn(REASONS, reason)) statusLine.textContent = REASONS[reason];
// The page that sent here, opened after signing in: only a page of the
// console (a file name in this folder and its query), never an address
// elsewhere.
const next = query.get("next") || "";
const landing = /^(?!signin\.)[a-z]{1,32}\.html(\?[A-Za-z0-9=&%{}._~-]{0,300})?$/.test(next) ? next : "overview.html";

const MESSAGES = {
  refused: "The user name or password is wrong.",
  lockedout: "Too many failed sign-ins. Try again later.",
  unavailable: "The console cannot sign you in at the moment.",
};

form.addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = document.getElementById("signin-button");
  button.disabled = true;
  statusLine.className = "status info";
  statusLine.textContent = "Signing in...";
  try {
    const result = await signIn(document.getElementById("user").value,
      document.getElementById("password").value);
    if (result === "ok") {
      location.replace(landing);
      return;
    }
    statusLine.textContent = MESSAGES[result] || MESSAGES.unavailable;
    statusLine.className = "status error";
  } catch (error) {
    statusLine.textContent = MESSAGES.unavailable;
    statusLine.className = "status error";
  } finally {
    button.disabled = false;
    document.getElementById("password").value = "";
  }
});
