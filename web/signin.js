// signin.js: the sign-in form. On success the tab keeps the session number
// and opens the client list; the cookie the answer set carries the secret.
import { signIn } from "./kit/console.js";

const form = document.getElementById("signin");
const statusLine = document.getElementById("status");
const reason = new URLSearchParams(location.search).get("reason");
if (reason) statusLine.textContent = reason;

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
      location.replace("clients.html");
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
