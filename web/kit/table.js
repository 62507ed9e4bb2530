// table.js: a sortable, selectable table over many rows. Only one page of
// rows is in the document at a time, so ten thousand clients cost what a
// hundred do; sorting works on the data, not the document.
import { button, clear, el } from "./dom.js";

// columns: [{ title, value: (row) => text, link?: (row) => address }];
// key: (row) => id.
export class DataTable {
  constructor({ id, columns, key, pageSize = 100 }) {
    this.columns = columns;
    this.key = key;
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
    const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    const sign = this.sortDown ? -1 : 1;
    this.rows.sort((a, b) => sign * collator.compare(column.value(a), column.value(b)));
  }

  renderHead() {
    clear(this.head);
    this.head.append(el("th", null, this.allBox));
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
        el("td", null, box), this.columns.map((c) => el("td", null,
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
    this.pager.textContent =
      `Page ${this.page + 1} of ${pages} (${this.rows.length} rows, ${this.selected.size} selected)`;
  }
}
