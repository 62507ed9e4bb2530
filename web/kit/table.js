// table.js: a sortable, selectable table over many rows. Only one page of
// rows is in the document at a time, so ten thousand clients cost what a
// hundred do; sorting works on the data, not the document.
import { button, clear, el } from "./dom.js";

// A console date and time ("11/23/2026 [04:48:42 PM]", "2026-11-23 [16:48]",
// "23.11.2026 [16:48:42]"): its numbers, or null for another text.
const TIME = /^\s*(\d{1,4})([./-])(\d{1,2})[./-](\d{1,4})(?:\s*\[?\s*(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp])?)?/;
function timeParts(text) {
  const m = TIME.exec(text);
  if (!m) return null;
  let hour = Number(m[5] || 0);
  if (m[8] && /[Pp]/.test(m[8]) && hour < 12) hour += 12;
  if (m[8] && /[Aa]/.test(m[8]) && hour === 12) hour = 0;
  return { a: m[1], sep: m[2], b: Number(m[3]), c: m[4],
    seconds: hour * 3600 + Number(m[6] || 0) * 60 + Number(m[7] || 0) };
}

// Sort keys of a column of console times. The date's order is the
// column's: year first when written with four digits, else day first when
// a first number passes 12 or the dates are written with dots, else month
// first. A text that is no time sorts before every time.
function timeKeys(texts) {
  const parts = texts.map(timeParts);
  const dayFirst = parts.some((p) => p && p.a.length < 4 && (Number(p.a) > 12 || p.sep === "."));
  return parts.map((p) => {
    if (!p) return -1;
    let [year, month, day] = [Number(p.c), Number(p.a), p.b];
    if (p.a.length === 4) [year, month, day] = [Number(p.a), p.b, Number(p.c)];
    else if (dayFirst) [month, day] = [p.b, Number(p.a)];
    if (year < 100) year += 2000;
    return ((year * 13 + month) * 32 + day) * 86400 + p.seconds;
  });
}

// columns: [{ title, value: (row) => text, link?: (row) => address,
// type?: "time" (sorted as console times) }]; key: (row) => id; selectable:
// whether rows have check boxes.
export class DataTable {
  constructor({ id, columns, key, pageSize = 100, selectable = true }) {
    this.columns = columns;
    this.key = key;
    this.selectable = selectable;
    this.pageSize = pageSize;
    this.rows = [];
    this.page = 0;
    this.sortColumn = -1;
    this.sortDown = false;
    this.selected = new Set();
    this.onSelect = () => {};
    this.head = el("tr");
    this.body = el("tbody");
    this.table = el("table", { class: "grid", id }, el("thead", null, this.head), this.body);
    this.pager = el("span", { class: "pager" });
    this.allBox = el("input", { type: "checkbox", title: "Select all" });
    this.allBox.addEventListener("change", () => {
      if (this.allBox.checked) this.rows.forEach((r) => this.selected.add(this.key(r)));
      else this.selected.clear();
      this.renderBody();
      this.onSelect();
    });
    this.element = el("div", { class: "datatable" },
      el("div", { class: "toolbar" },
        button("\u2039 Previous", () => this.go(this.page - 1), { class: "prev" }),
        this.pager,
        button("Next \u203a", () => this.go(this.page + 1), { class: "next" })),
      el("div", { class: "scroller" }, this.table));
    this.renderHead();
  }

  setRows(rows) {
    this.rows = rows.slice();
    const keys = new Set(this.rows.map(this.key));
    for (const k of [...this.selected]) if (!keys.has(k)) this.selected.delete(k);
    this.applySort();
    this.page = 0;
    this.renderBody();
  }

  selectedRows() {
    return this.rows.filter((r) => this.selected.has(this.key(r)));
  }

  go(page) {
    const last = Math.max(0, Math.ceil(this.rows.length / this.pageSize) - 1);
    this.page = Math.min(Math.max(0, page), last);
    this.renderBody();
  }

  sortBy(index) {
    this.sortDown = this.sortColumn === index ? !this.sortDown : false;
    this.sortColumn = index;
    this.applySort();
    this.renderHead();
    this.renderBody();
  }

  applySort() {
    if (this.sortColumn < 0) return;
    const column = this.columns[this.sortColumn];
    const sign = this.sortDown ? -1 : 1;
    if (column.type === "time") {
      const keys = timeKeys(this.rows.map((r) => column.value(r)));
      const order = this.rows.map((row, i) => [keys[i], row]);
      order.sort((x, y) => sign * (x[0] - y[0]));
      this.rows = order.map(([, row]) => row);
      return;
    }
    const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    this.rows.sort((a, b) => sign * collator.compare(column.value(a), column.value(b)));
  }

  renderHead() {
    clear(this.head);
    if (this.selectable) this.head.append(el("th", null, this.allBox));
    this.columns.forEach((column, index) => {
      const mark = index === this.sortColumn ? (this.sortDown ? " \u25bc" : " \u25b2") : "";
      const th = el("th", { "data-column": index }, column.title + mark);
      th.addEventListener("click", () => this.sortBy(index));
      this.head.append(th);
    });
  }

  renderBody() {
    clear(this.body);
    const start = this.page * this.pageSize;
    const slice = this.rows.slice(start, start + this.pageSize);
    const fragment = document.createDocumentFragment();
    for (const row of slice) {
      const id = this.key(row);
      const box = el("input", { type: "checkbox", checked: this.selected.has(id) });
      const tr = el("tr", { class: this.selected.has(id) ? "selected" : undefined, "data-key": id },
        this.selectable && el("td", null, box), this.columns.map((c) => el("td", null,
          c.link ? el("a", { href: c.link(row) }, c.value(row)) : c.value(row))));
      box.addEventListener("change", () => {
        if (box.checked) this.selected.add(id);
        else this.selected.delete(id);
        tr.className = box.checked ? "selected" : "";
        this.showCount();
        this.onSelect();
      });
      fragment.append(tr);
    }
    this.body.append(fragment);
    this.showCount();
  }

  showCount() {
    const pages = Math.max(1, Math.ceil(this.rows.length / this.pageSize));
    const chosen = this.selectable ? `, ${this.selected.size} selected` : "";
    this.pager.textContent = `Page ${this.page + 1} of ${pages} (${this.rows.length} rows${chosen})`;
  }
}
