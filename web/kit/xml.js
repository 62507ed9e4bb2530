// xml.js: the XML answers, parsed with DOMParser as data, and request
// documents built with every text escaped.

// An answer without its document, or cut short, is refused before the
// parser sees it: the parser's error document carries an inline style,
// which the pages' style policy blocks with a console error.
const ROOT_NAME = /^\s*(?:<\?xml[^?]*\?>)?\s*<([A-Za-z_][\w.:-]*)/;
export function parseXml(text) {
  const root = ROOT_NAME.exec(text);
  const end = text.trimEnd();
  if (!root || !(end.endsWith(`</${root[1]}>`) || end.endsWith("/>"))) throw new Error("answer is not XML");
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) throw new Error("answer is not XML");
  return doc;
}

// The text of the first element named `name` below `node` ("" when none).
export function childText(node, name) {
  const found = node.getElementsByTagName(name)[0];
  return found ? found.textContent : "";
}

// The <Response> word of a generic answer ("TRUE", "FALSE", "Timeout", ...);
// "" for another document.
export function responseWord(doc) {
  const root = doc.documentElement;
  return root && root.nodeName === "Response" ? root.textContent : "";
}

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "'": "&apos;", '"': "&quot;" };
export function escapeXml(text) {
  return String(text).replace(/[&<>'"]/g, (c) => ENTITIES[c]);
}

// A request document from a plain description: an element is
// [name, child, child...] where a child is text (escaped), a number, or
// another element; {attrs} may follow the name.
export function xmlDocument(element) {
  const write = (node) => {
    if (!Array.isArray(node)) return escapeXml(node);
    const [name, ...rest] = node;
    let attrs = "";
    if (rest.length && rest[0] && typeof rest[0] === "object" && !Array.isArray(rest[0])) {
      for (const [k, v] of Object.entries(rest.shift())) attrs += ` ${k}='${escapeXml(v)}'`;
    }
    return `<${name}${attrs}>${rest.map(write).join("")}</${name}>`;
  };
  return write(element);
}

// Text that the programs wrote XML-escaped into a list item, as it reads.
export function unescapeXml(text) {
  return String(text).replace(/&(amp|lt|gt|apos|quot|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});/g, (_, e) => {
    const named = { amp: "&", lt: "<", gt: ">", apos: "'", quot: '"' }[e];
    if (named) return named;
    const code = e[1] === "x" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
  });
}
