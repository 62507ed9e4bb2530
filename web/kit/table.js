// table.js: a sortable, filterable, selectable table over many rows. Only
// one page of rows is in the document at a time, so a hundred thousand
// clients cost what a hundred do; sorting and filtering work on the data,
// not the document.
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

// The dates of a column of console times (null for another text). The
// date's order is the column's: year first when written with four digits,
// else day first when a first number passes 12 or the dates are written
// with dots, else month first.
export function consoleDates(texts) {
  const parts = texts.map(timeParts);
  const dayFirst = parts.some((p) => p && p.a.length < 4 && (Number(p.a) > 12 || p.sep === "."));
  return parts.map((p) => {
    if (!p) return null;
    let [year, month, day] = [Number(p.c), Number(p.a), p.b];
    if (p.a.length === 4) [year, month, day] = [Number(p.a), p.b, Number(p.c)];
    else if (dayFirst) [month, day] = [p.b, Number(p.a)];
    if (year < 100) year += 2000;
    return new Date(year, month - 1, day, 0, 0, p.seconds);
  });
}

// Sort keys of a column of console times: a text that is no time sorts
// before every time.
function timeKeys(texts) {
  return consoleDates(texts).map((d) => (d ? d.getTime() : -8.64e15));
}

const PAGE_SIZES = [25, 50, 100, 250, 500];
const count = (n) => n.toLocaleString("en-US");
let tables = 0;

// columns: [{ title, value: (row) => text, link?: (row) => address,
// type?: "time" (sorted as console times) }]; key: (row) => id; label:
// (row) => the row's name for its check box (the first column's text);
// selectable: whether rows have check boxes; filter: whether a filter box
// narrows the rows (every word found in some column; a word "column:text",
// the column named by its title without spaces, wants that column's whole
// text, an underscore standing for a space, so "status:online" leaves out
// "Online (Roaming)").
export class DataTable {
  constructor({ id, columns, key, label, pageSize = 100, selectable = true, filter = false, title = "rows" }) {
    const n = ++tables;
    this.columns = columns;
    this.key = key;
    this.label = label || ((row) => columns[0].value(row));
    this.selectable = selectable;
    this.pageSize = pageSize;
    this.title = title;
    this.rows = [];
    this.shown = [];
    this.page = 0;
    this.sortColumn = -1;
    this.sortDown = false;
    this.words = [];
    this.haystacks = new WeakMap();
    this.selected = new Set();
    this.onSelect = () => {};
    this.onChange = () => {};
    this.head = el("tr");
    this.body = el("tbody");
    this.table = el("table", { class: "grid", id }, el("thead", null, this.head), this.body);
    this.pager = el("span", { class: "pager", "aria-live": "polite" });
    this.pageInput = el("input", { type: "number", min: 1, value: 1, class: "page-number", id: `${id}-page` });
    this.pageInput.addEventListener("change", () => {
      if (this.pageInput.value !== "") this.go(Number(this.pageInput.value) - 1);
    });
    this.pageCount = el("span", { class: "page-count" });
    this.sizeSelect = el("select", { id: `${id}-page-size` },
      PAGE_SIZES.map((size) => el("option", { value: size, selected: size === pageSize }, String(size))));
    this.sizeSelect.addEventListener("change", () => {
      const first = this.page * this.pageSize;
      this.pageSize = Number(this.sizeSelect.value);
      this.go(Math.floor(first / this.pageSize));
    });
    this.allBox = el("input", { type: "checkbox", "aria-label": "Select the rows of this page", class: "select-page" });
    this.allBox.addEventListener("change", () => {
      for (const row of this.pageRows()) {
        if (this.allBox.checked) this.selected.add(this.key(row));
        else this.selected.delete(this.key(row));
      }
      this.renderBody();
      this.onSelect();
    });
    const bar = el("div", { class: "toolbar pagebar" },
      button("\u00ab First", () => this.go(0), { class: "first" }),
      button("\u2039 Previous", () => this.go(this.page - 1), { class: "prev" }),
      el("label", null, "Page ", this.pageInput), this.pageCount,
      button("Next \u203a", () => this.go(this.page + 1), { class: "next" }),
      button("Last \u00bb", () => this.go(Infinity), { class: "last" }),
      el("label", null, "Rows per page ", this.sizeSelect), this.pager);
    const parts = [];
    if (filter) {
      this.filterInput = el("input", { type: "search", id: `${id}-filter`, maxlength: 200, autocomplete: "off" });
      let timer = 0;
      this.filterInput.addEventListener("input", () => {
        clearTimeout(timer);
        timer = setTimeout(() => this.setFilter(this.filterInput.value), 150);
      });
      parts.push(el("div", { class: "toolbar" }, el("label", null, "Filter ", this.filterInput),
        el("span", { class: "hint", id: `filter-hint-${n}` }, "Words combine: every word must match.")));
      this.filterInput.setAttribute("aria-describedby", `filter-hint-${n}`);
    }
    parts.push(bar);
    if (selectable) {
      this.selectionText = el("span", { class: "selection-count", "aria-live": "polite" });
      this.selectAll = button("", () => {
        for (const row of this.shown) this.selected.add(this.key(row));
        this.renderBody();
        this.onSelect();
      }, { class: "select-matching" });
      this.clearSelection = button("Clear selection", () => {
        this.selected.clear();
        this.renderBody();
        this.onSelect();
      }, { class: "clear-selection" });
      parts.push(el("div", { class: "toolbar selectionbar" }, this.selectionText, this.selectAll, this.clearSelection));
    }
    this.element = el("div", { class: "datatable" }, parts,
      el("div", { class: "scroller", role: "region", "aria-label": `Table of ${title}`, tabindex: 0 }, this.table));
    this.renderHead();
  }

  setRows(rows, { keepPage = false } = {}) {
    const page = this.page;
    this.rows = rows.slice();
    this.haystacks = new WeakMap();
    this.applySort();
    this.applyFilter();
    this.page = keepPage ? page : 0;
    this.go(this.page);
  }

  // The selected rows: only what matches the filter, as the count says.
  selectedRows() {
    return this.shown.filter((r) => this.selected.has(this.key(r)));
  }

  pageRows() {
    const start = this.page * this.pageSize;
    return this.shown.slice(start, start + this.pageSize);
  }

  lastPage() {
    return Math.max(0, Math.ceil(this.shown.length / this.pageSize) - 1);
  }

  go(page) {
    this.page = Math.min(Math.max(0, Number.isFinite(page) ? Math.floor(page) : this.lastPage()), this.lastPage());
    this.renderBody();
  }

  sortBy(index) {
    this.sortDown = this.sortColumn === index ? !this.sortDown : false;
    this.sortColumn = index;
    this.applySort();
    this.applyFilter();
    this.renderHead();
    this.go(0);
  }

  setFilter(text) {
    if (this.filterInput && this.filterInput.value !== text) this.filterInput.value = text;
    const names = this.columns.map((c) => c.title.toLowerCase().replace(/\s+/g, ""));
    this.words = String(text).toLowerCase().split(/\s+/).filter(Boolean).map((word) => {
      const colon = word.indexOf(":");
      const column = colon > 0 ? names.indexOf(word.slice(0, colon)) : -1;
      return column < 0 ? word : { column, text: word.slice(colon + 1).replace(/_/g, " ") };
    });
    this.applyFilter();
    this.go(0);
    this.onSelect();
  }

  haystack(row) {
    let text = this.haystacks.get(row);
    if (text === undefined) {
      text = this.columns.map((c) => c.value(row)).join("\n").toLowerCase();
      this.haystacks.set(row, text);
    }
    return text;
  }

  // The rows the filter lets through; a selected row it hides is no longer
  // selected, so what is acted on is what the page shows as selected.
  applyFilter() {
    this.shown = this.words.length === 0 ? this.rows
      : this.rows.filter((row) => {
        const h = this.haystack(row);
        return this.words.every((w) => (typeof w === "string" ? h.includes(w)
          : String(this.columns[w.column].value(row)).toLowerCase() === w.text));
      });
    if (this.selected.size) {
      const keys = new Set(this.shown.map(this.key));
      for (const k of [...this.selected]) if (!keys.has(k)) this.selected.delete(k);
    }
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
    const keyed = this.rows.map((row) => [column.value(row), row]);
    keyed.sort((x, y) => sign * collator.compare(x[0], y[0]));
    this.rows = keyed.map(([, row]) => row);
  }

  renderHead() {
    clear(this.head);
    if (this.selectable) this.head.append(el("th", { class: "check" }, this.allBox));
    this.columns.forEach((column, index) => {
      const sorted = index === this.sortColumn;
      const mark = sorted ? (this.sortDown ? " \u25bc" : " \u25b2") : "";
      const th = el("th", { "data-column": index, "aria-sort": sorted ? (this.sortDown ? "descending" : "ascending") : "none" },
        button([column.title, el("span", { "aria-hidden": "true" }, mark)], () => this.sortBy(index), { class: "sort" }));
      this.head.append(th);
    });
  }

  renderBody() {
    clear(this.body);
    const slice = this.pageRows();
    const fragment = document.createDocumentFragment();
    for (const row of slice) {
      const id = this.key(row);
      const chosen = this.selected.has(id);
      const box = this.selectable &&
        el("input", { type: "checkbox", checked: chosen, "aria-label": "Select " + this.label(row) });
      const tr = el("tr", { class: chosen ? "selected" : undefined, "data-key": id },
        box && el("td", { class: "check" }, box), this.columns.map((c) => el("td", null,
          c.link ? el("a", { href: c.link(row) }, c.value(row)) : c.value(row))));
      if (box) {
        box.addEventListener("change", () => {
          if (box.checked) this.selected.add(id);
          else this.selected.delete(id);
          tr.className = box.checked ? "selected" : "";
          this.showCount();
          this.onSelect();
        });
      }
      fragment.append(tr);
    }
    this.body.append(fragment);
    this.showCount();
    this.onChange();
  }

  showCount() {
    const total = this.shown.length;
    const start = total ? this.page * this.pageSize + 1 : 0;
    const end = Math.min(total, (this.page + 1) * this.pageSize);
    const filtered = total !== this.rows.length ? ` (filtered from ${count(this.rows.length)})` : "";
    this.pager.textContent = `${this.title[0].toUpperCase() + this.title.slice(1)} ${count(start)}-${count(end)}` +
      ` of ${count(total)}${filtered}`;
    this.pageInput.value = String(this.page + 1);
    this.pageInput.max = String(this.lastPage() + 1);
    this.pageCount.textContent = `of ${count(this.lastPage() + 1)}`;
    if (!this.selectable) return;
    const chosen = this.selectedRows().length;
    this.selectionText.textContent = `${count(chosen)} of ${count(total)} selected`;
    this.selectAll.textContent = `Select all ${count(total)} matching`;
    this.selectAll.hidden = chosen === total || total === 0;
    this.clearSelection.hidden = chosen === 0;
    const onPage = this.pageRows();
    const pageChosen = onPage.filter((r) => this.selected.has(this.key(r))).length;
    this.allBox.checked = onPage.length > 0 && pageChosen === onPage.length;
    this.allBox.indeterminate = pageChosen > 0 && pageChosen < onPage.length;
  }
}
