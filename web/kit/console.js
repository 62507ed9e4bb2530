// console.js: the signed-in page's link to the programs. The session number
// is kept in this tab's sessionStorage; the payload key only in memory,
// fetched from signin.cgi with the session and its cookie when the page
// loads. Every request is a POST (nothing in URLs or logs); an answer that
// says the session is over sends the page back to the sign-in.
import { encryptedParam, urlEncode } from "./cipher.js";
import { childText, parseXml, responseWord } from "./xml.js";

const SESSION_ITEM = "console.session";
const CGI = "/cgi-bin/";
const TIMEOUT_BODY = '<?xml version="1.0" encoding="UTF-8"?><Response>Timeout</Response>';

const state = { session: "", user: "", key: "" };

export class SessionOver extends Error {}

export function session() {
  return state.session;
}
export function userName() {
  return state.user;
}

// Whether this tab holds a session (it has not signed out or been sent to
// the sign-in since).
export function signedIn() {
  return sessionStorage.getItem(SESSION_ITEM) !== null;
}

// `reason` is one of the sign-in page's reason words ("ended", "signedout"),
// the only texts it shows. With `comeBack` the sign-in returns to this page
// (its file and query) afterwards.
export function goToSignIn(reason, comeBack = false) {
  sessionStorage.removeItem(SESSION_ITEM);
  state.key = "";
  const query = new URLSearchParams();
  if (reason) query.set("reason", reason);
  const here = location.pathname.slice(location.pathname.lastIndexOf("/") + 1) + location.search;
  if (comeBack && here && here.length <= 300) query.set("next", here);
  const text = query.toString();
  location.replace("signin.html" + (text ? "?" + text : ""));
  throw new SessionOver(reason || "signed out");
}

async function postForm(program, fields) {
  const body = Object.entries(fields)
    .filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => `${urlEncode(k)}=${v.raw !== undefined ? v.raw : urlEncode(String(v))}`)
    .join("&");
  const response = await fetch(CGI + program, {
    method: "POST",
    credentials: "same-origin",
    cache: "no-store",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body,
  });
  if (!response.ok) throw new Error(`${program}: HTTP ${response.status}`);
  return response;
}

// Signs in; resolves to "ok", "refused" or "lockedout".
export async function signIn(user, password) {
  const text = await (await postForm("signin.cgi", { req: "signin", user, password })).text();
  const doc = parseXml(text);
  const result = childText(doc, "Result");
  if (result === "ok") sessionStorage.setItem(SESSION_ITEM, childText(doc, "Session"));
  return result || "unavailable";
}

// Loads the session of this tab and its key; sends the page to the sign-in
// when there is none.
export async function resume() {
  const number = sessionStorage.getItem(SESSION_ITEM);
  if (!number || !/^[0-9]{1,10}$/.test(number)) goToSignIn("", true);
  state.session = number;
  const text = await (await postForm("signin.cgi", { req: "sessionkey", session: number })).text();
  if (text === TIMEOUT_BODY) goToSignIn("ended", true);
  const doc = parseXml(text);
  state.key = childText(doc, "Key");
  state.user = childText(doc, "User");
  if (!state.key) throw new Error("the console key is not available");
}

export async function signOut() {
  try {
    await postForm("signin.cgi", { req: "signout", session: state.session });
  } finally {
    state.key = "";
    goToSignIn("signedout");
  }
}

// Sends command `req` to `program` (hubdesk.cgi or fieldkit.cgi). The
// request document goes as `xml` (plain) or `exml`/`ejson` (encrypted with
// the console key); `params` are further plain parameters. Resolves to the
// Response; a time-out reply ends the page.
export async function request(program, req, { xml, exml, ejson, params } = {}) {
  const fields = { req, session: state.session, ...(params || {}) };
  if (xml !== undefined) fields.xml = xml;
  if (exml !== undefined) fields.exml = { raw: encryptedParam(state.key, exml) };
  if (ejson !== undefined) fields.ejson = { raw: encryptedParam(state.key, ejson) };
  const response = await postForm(program, fields);
  return response;
}

async function answerText(response) {
  const text = await response.text();
  if (text === TIMEOUT_BODY) goToSignIn("ended", true);
  return text;
}

// The answer as text.
export async function callText(program, req, options) {
  return answerText(await request(program, req, options));
}

// The answer as an XML document.
export async function callXml(program, req, options) {
  const text = await callText(program, req, options);
  const doc = parseXml(text);
  const word = responseWord(doc);
  if (word === "RPT_ERROR_COULD_NOT_CONNECT_TO_DB") throw new Error("The console database cannot be reached.");
  return doc;
}

// Whether a generic answer said TRUE.
export async function callTrue(program, req, options) {
  return responseWord(await callXml(program, req, options)) === "TRUE";
}

// A download: the Blob and the file name the answer gives.
export async function callDownload(program, req, options) {
  const response = await request(program, req, options);
  const blob = await response.blob();
  if (blob.size < 200 && (await blob.text()) === TIMEOUT_BODY) goToSignIn("ended", true);
  const disposition = response.headers.get("Content-Disposition") || "";
  // The programs write `filename= "Name.csv"`; only a plain name is kept.
  const m = /filename=\s*"?([A-Za-z0-9._ -]+)"?/.exec(disposition);
  const name = m ? m[1].trim().replace(/^\.+/, "") : "";
  return { blob, name: name || "download.csv" };
}
