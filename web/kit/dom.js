// dom.js: building the page. Every text is inserted as a text node, never
// as markup; attributes are set by name, and event handler attributes are
// refused (handlers are attached with addEventListener).
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [name, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false) continue;
      if (/^on/i.test(name)) throw new Error("event attributes are not allowed");
      node.setAttribute(name, value === true ? "" : String(value));
    }
  }
  append(node, ...children);
  return node;
}

export function append(node, ...children) {
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

export function setText(node, text) {
  node.textContent = text;
  return node;
}

export function button(label, onClick, attrs = {}) {
  const b = el("button", { type: "button", ...attrs }, label);
  b.addEventListener("click", onClick);
  return b;
}

// Offers `bytes` (a Blob) as a file download named `name`.
export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el("a", { href: url, download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A box in which a wide table scrolls on a narrow screen, reachable by
// keyboard (its name says what it holds).
export function scroller(label, child) {
  return el("div", { class: "scroller", role: "region", "aria-label": label, tabindex: 0 }, child);
}
