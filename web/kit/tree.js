// tree.js: the group tree as a keyboard-operable tree view. One item is in
// the tab order at a time (roving focus): the arrows move between the
// visible items, Right and Left open and close a group or go to its first
// child and its parent, Home and End go to the first and last item, Enter
// and Space choose the group.
import { el } from "./dom.js";

// groups: in tree order, each { id, parent, name, hasChild }; onChoose(group).
export class GroupTree {
  constructor({ id, label, onChoose }) {
    this.onChoose = onChoose;
    this.root = el("ul", { role: "tree", "aria-label": label });
    this.element = el("div", { class: "tree", id }, this.root);
    this.items = new Map();
    this.closed = new Set();
    this.focusedId = null;
    this.root.addEventListener("keydown", (event) => this.key(event));
  }

  // Shows `groups` with `chosenId` chosen; `filter` keeps the groups whose
  // name holds it, with the groups above them.
  render(groups, chosenId, filter = "") {
    const hadFocus = this.root.contains(document.activeElement);
    this.root.replaceChildren();
    this.items.clear();
    const wanted = filter.trim().toLowerCase();
    let keep = null;
    if (wanted) {
      const byId = new Map(groups.map((g) => [g.id, g]));
      keep = new Set();
      for (const g of groups) {
        if (!g.name.toLowerCase().includes(wanted)) continue;
        for (let at = g; at && !keep.has(at.id); at = byId.get(at.parent)) keep.add(at.id);
      }
    }
    const lists = new Map([[0, this.root]]);
    for (const group of groups) {
      if (keep && !keep.has(group.id)) continue;
      const open = !this.closed.has(group.id) || Boolean(keep);
      const hasChild = group.hasChild && (!keep || groups.some((g) => g.parent === group.id && keep.has(g.id)));
      const label = el("span", { class: "node" + (group.id === chosenId ? " selected" : ""),
        "data-group-id": group.id, id: `tree-node-${group.id}` }, group.name);
      const item = el("li", { role: "treeitem", tabindex: -1, "aria-selected": group.id === chosenId ? "true" : "false",
        "aria-labelledby": label.id, "aria-expanded": hasChild ? String(open) : undefined },
      el("span", { class: "twisty", "aria-hidden": "true" }, hasChild ? (open ? "\u25be" : "\u25b8") : ""), label);
      const children = el("ul", { role: "group", hidden: !open });
      if (hasChild) item.append(children);
      item.addEventListener("click", (event) => {
        event.stopPropagation();
        if (event.target.classList.contains("twisty")) this.toggle(group.id);
        else this.choose(group);
      });
      lists.set(group.id, children);
      (lists.get(group.parent) || this.root).append(item);
      this.items.set(group.id, { group, item });
    }
    const first = this.items.get(this.focusedId) || this.items.get(chosenId) || this.items.values().next().value;
    if (first) this.moveFocus(first.group.id, hadFocus);
  }

  choose(group) {
    this.focusedId = group.id;
    this.onChoose(group);
  }

  toggle(id) {
    if (this.closed.has(id)) this.closed.delete(id);
    else this.closed.add(id);
    const entry = this.items.get(id);
    if (!entry) return;
    const open = !this.closed.has(id);
    entry.item.setAttribute("aria-expanded", String(open));
    entry.item.querySelector(":scope > .twisty").textContent = open ? "\u25be" : "\u25b8";
    const list = entry.item.querySelector(":scope > ul");
    if (list) list.hidden = !open;
  }

  // The items a user can reach now (not inside a closed group), in order.
  visible() {
    return Array.from(this.root.querySelectorAll("[role=treeitem]")).filter((li) => !li.closest("ul[hidden]"));
  }

  moveFocus(id, focus = true) {
    for (const { item } of this.items.values()) item.tabIndex = -1;
    const entry = this.items.get(id);
    if (!entry) return;
    entry.item.tabIndex = 0;
    this.focusedId = id;
    if (focus) entry.item.focus();
  }

  key(event) {
    const current = this.items.get(this.focusedId);
    if (!current) return;
    const { group, item } = current;
    const visible = this.visible();
    const at = visible.indexOf(item);
    const idOf = (li) => Number(li.querySelector(":scope > .node").dataset.groupId);
    const expanded = item.getAttribute("aria-expanded");
    switch (event.key) {
      case "ArrowDown": if (at + 1 < visible.length) this.moveFocus(idOf(visible[at + 1])); break;
      case "ArrowUp": if (at > 0) this.moveFocus(idOf(visible[at - 1])); break;
      case "Home": this.moveFocus(idOf(visible[0])); break;
      case "End": this.moveFocus(idOf(visible[visible.length - 1])); break;
      case "ArrowRight":
        if (expanded === "false") this.toggle(group.id);
        else if (expanded === "true" && at + 1 < visible.length) this.moveFocus(idOf(visible[at + 1]));
        break;
      case "ArrowLeft":
        if (expanded === "true") this.toggle(group.id);
        else if (this.items.has(group.parent)) this.moveFocus(group.parent);
        break;
      case "Enter": case " ": this.choose(group); break;
      default: return;
    }
    event.preventDefault();
  }
}
