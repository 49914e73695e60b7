// The navigation tree: children are loaded when a node is first expanded, and only the rows in
// view exist in the page (a flat list of the visible nodes, a spacer of its full height and a
// small pool of row elements), so a document of 100,000 objects scrolls like one of ten.

import { el } from './dialogs.js';

const ROW = 22;
const OVERSCAN = 8;

// One object of the tree as the page keeps it.
function makeNode(data, parent) {
  return {
    ...data,
    parent,
    depth: parent ? parent.depth + 1 : 0,
    children: null,
    expanded: false,
    loading: null,
  };
}

export class Tree {
  // host: {loadChildren(h), iconClass(node), select(node), activate(node), rename(node, name),
  //        contextMenu(node, x, y), key(ev, node), dragStart(node, ev), dragOver(node, ev),
  //        dragLeave(), drop(node, ev)}
  constructor(element, host) {
    this.el = element;
    this.host = host;
    this.rows = [];
    this.byHandle = new Map();
    this.selected = null;
    this.root = null;
    this.hits = new Set();
    this.pool = [];
    this.spacer = el('div', { class: 'tree-spacer', role: 'presentation' });
    this.empty = el('div', { class: 'tree-empty' });
    this.el.append(this.spacer, this.empty);
    this.renaming = null;
    this.showHidden = false;
    this.frame = 0;
    this.el.addEventListener('scroll', () => this.schedule());
    new ResizeObserver(() => this.schedule()).observe(this.el);
    this.el.addEventListener('keydown', (ev) => this.onKey(ev));
    this.el.addEventListener('mousedown', (ev) => this.onMouse(ev));
    this.el.addEventListener('dblclick', (ev) => {
      const node = this.nodeAt(ev);
      if (node && node.hasChildren) this.toggle(node);
    });
    this.el.addEventListener('contextmenu', (ev) => {
      ev.preventDefault();
      const node = this.nodeAt(ev) || this.selected;
      if (!node) return;
      this.select(node);
      this.host.contextMenu(node, ev.clientX, ev.clientY);
    });
    this.el.addEventListener('dragstart', (ev) => {
      const node = this.nodeAt(ev);
      if (node) this.host.dragStart(node, ev);
    });
    this.el.addEventListener('dragover', (ev) => {
      const node = this.nodeAt(ev);
      this.markDrop(node, node ? this.host.dragOver(node, ev) : 'none', ev);
    });
    this.el.addEventListener('dragleave', (ev) => {
      if (!this.el.contains(ev.relatedTarget)) {
        this.markDrop(null);
        this.host.dragLeave();
      }
    });
    this.el.addEventListener('drop', (ev) => {
      const node = this.nodeAt(ev);
      ev.preventDefault();
      this.markDrop(null);
      if (node) this.host.drop(node, ev);
    });
  }

  setEmptyText(text) {
    this.empty.textContent = text;
  }

  // Shows a document whose root is given, expanded one level; null shows the empty state.
  async setRoot(data) {
    this.rows = [];
    this.byHandle.clear();
    this.selected = null;
    this.hits.clear();
    this.cancelRename();
    this.root = data ? makeNode(data, null) : null;
    this.empty.hidden = !!data;
    if (this.root) {
      this.byHandle.set(this.root.handle, this.root);
      this.rows = [this.root];
      await this.expand(this.root);
      this.select(this.root, { focusRow: false });
    }
    this.render();
  }

  count() {
    return this.byHandle.size;
  }

  node(handle) {
    return this.byHandle.get(handle) || null;
  }

  async load(node) {
    if (node.children) return node.children;
    if (!node.loading) {
      node.loading = this.host.loadChildren(node.handle).then(
        (list) => {
          node.children = list.map((d) => makeNode(d, node));
          for (const c of node.children) this.byHandle.set(c.handle, c);
          node.hasChildren = node.children.length > 0;
          node.loading = null;
          return node.children;
        },
        (e) => {
          node.loading = null;
          throw e;
        },
      );
    }
    return node.loading;
  }

  // The visible rows below a node when it is expanded (its expanded descendants included).
  visibleBelow(node) {
    const out = [];
    const walk = (n) => {
      for (const c of n.children || []) {
        if (c.hidden && !this.showHidden) continue;
        out.push(c);
        if (c.expanded && c.children) walk(c);
      }
    };
    walk(node);
    return out;
  }

  async expand(node) {
    if (node.expanded || !node.hasChildren) return;
    mark('tree-expand-start');
    await this.load(node);
    if (node.expanded) return;
    node.expanded = true;
    const at = this.rows.indexOf(node);
    if (at >= 0) {
      const below = this.visibleBelow(node);
      // Splice in pieces: a spread of very many arguments overflows the call stack.
      for (let i = 0; i < below.length; i += 10000) this.rows.splice(at + 1 + i, 0, ...below.slice(i, i + 10000));
    }
    this.render();
    mark('tree-expand-end');
    requestAnimationFrame(() => mark('tree-expand-painted'));
  }

  collapse(node) {
    if (!node.expanded) return;
    const at = this.rows.indexOf(node);
    node.expanded = false;
    if (at >= 0) {
      let end = at + 1;
      while (end < this.rows.length && this.rows[end].depth > node.depth) end++;
      this.rows.splice(at + 1, end - at - 1);
      if (this.selected && !this.isShown(this.selected)) this.select(node);
    }
    this.render();
  }

  // Objects that the action does not use (a script's arguments of a node that opens a screen)
  // are left out unless asked for.
  setShowHidden(on) {
    this.showHidden = on;
    if (!this.root) return;
    this.rows = [this.root, ...(this.root.expanded ? this.visibleBelow(this.root) : [])];
    if (this.selected && !this.rows.includes(this.selected)) this.select(this.selected.parent || this.root);
    this.render();
  }

  toggle(node) {
    return node.expanded ? this.collapse(node) : this.expand(node);
  }

  isShown(node) {
    for (let p = node.parent; p; p = p.parent) if (!p.expanded) return false;
    return true;
  }

  // Reloads the children of an object that is loaded, keeping what was expanded below it.
  async refresh(handle) {
    const node = this.byHandle.get(handle);
    if (!node || !node.children) return;
    const expandedBefore = new Set();
    const forget = (n) => {
      for (const c of n.children || []) {
        if (c.expanded) expandedBefore.add(c.handle);
        forget(c);
        this.byHandle.delete(c.handle);
      }
    };
    forget(node);
    const wasExpanded = node.expanded;
    const at = this.rows.indexOf(node);
    if (wasExpanded && at >= 0) {
      let end = at + 1;
      while (end < this.rows.length && this.rows[end].depth > node.depth) end++;
      this.rows.splice(at + 1, end - at - 1);
    }
    node.children = null;
    node.expanded = false;
    node.hasChildren = true;
    await this.load(node);
    const reopen = async (n) => {
      for (const c of n.children || []) {
        if (expandedBefore.has(c.handle)) {
          await this.load(c);
          c.expanded = true;
          await reopen(c);
        }
      }
    };
    await reopen(node);
    if (wasExpanded || node.children.length) {
      node.expanded = wasExpanded;
      if (wasExpanded && at >= 0) {
        const below = this.visibleBelow(node);
        for (let i = 0; i < below.length; i += 10000) this.rows.splice(at + 1 + i, 0, ...below.slice(i, i + 10000));
      }
    }
    // The reloaded children are new objects: the selection follows its handle to them.
    if (this.selected) this.selected = this.byHandle.get(this.selected.handle) || null;
    this.render();
  }

  update(handle, fields) {
    const node = this.byHandle.get(handle);
    if (!node) return;
    Object.assign(node, fields);
    this.render();
  }

  // Expands the ancestors of a path of handles (root first) and selects its last object.
  async reveal(path, opts = {}) {
    let node = this.root;
    if (!node || path[0] !== node.handle) return null;
    for (const h of path.slice(1)) {
      await this.expand(node);
      const next = (node.children || []).find((c) => c.handle === h);
      if (!next) break;
      node = next;
    }
    // A selection made by the program leaves the focus where the user has it.
    this.select(node, { focusRow: false, ...opts });
    return node;
  }

  select(node, { focusRow = true, notify = true } = {}) {
    if (!node) return;
    const changed = this.selected !== node;
    this.selected = node;
    this.scrollTo(node);
    this.render();
    if (focusRow && !this.el.contains(document.activeElement)) this.el.focus({ preventScroll: true });
    if (changed && notify) this.host.select(node);
  }

  scrollTo(node) {
    const i = this.rows.indexOf(node);
    if (i < 0) return;
    const top = i * ROW;
    const view = this.el.clientHeight;
    if (top < this.el.scrollTop) this.el.scrollTop = top;
    else if (top + ROW > this.el.scrollTop + view) this.el.scrollTop = top + ROW - view;
  }

  setHits(handles) {
    this.hits = new Set(handles);
    this.render();
  }

  nodeAt(ev) {
    const row = ev.target.closest?.('.row');
    if (!row || !this.el.contains(row)) return null;
    return this.rows[Number(row.dataset.index)] || null;
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  render() {
    const total = this.rows.length;
    this.spacer.style.height = `${total * ROW}px`;
    const view = this.el.clientHeight || 600;
    const first = Math.max(0, Math.floor(this.el.scrollTop / ROW) - OVERSCAN);
    const last = Math.min(total, Math.ceil((this.el.scrollTop + view) / ROW) + OVERSCAN);
    const need = last - first;
    while (this.pool.length < need) {
      const row = el(
        'div',
        { class: 'row', role: 'treeitem', draggable: 'true' },
        el('span', { class: 'tw', 'aria-hidden': 'true' }),
        el('span', { class: 'ico', 'aria-hidden': 'true' }),
        el('span', { class: 'label' }),
      );
      this.pool.push(row);
      this.spacer.append(row);
    }
    for (let k = 0; k < this.pool.length; k++) {
      const row = this.pool[k];
      const i = first + k;
      if (k >= need) {
        if (!row.hidden) row.hidden = true;
        continue;
      }
      row.hidden = false;
      const node = this.rows[i];
      row.dataset.index = i;
      row.id = `tn-${node.handle}`;
      row.style.top = `${i * ROW}px`;
      row.style.paddingLeft = `${4 + node.depth * 16}px`;
      row.setAttribute('aria-level', node.depth + 1);
      if (node.hasChildren) row.setAttribute('aria-expanded', node.expanded ? 'true' : 'false');
      else row.removeAttribute('aria-expanded');
      row.setAttribute('aria-selected', node === this.selected ? 'true' : 'false');
      row.classList.toggle('active', node === this.selected);
      row.classList.toggle('hit', this.hits.has(node.handle));
      row.classList.toggle('hidden-obj', !!node.hidden);
      row.classList.toggle('renaming', this.renaming?.node.handle === node.handle);
      row.title = node.toolTip || '';
      row.children[1].className = `ico ${this.host.iconClass(node)}`;
      row.children[1].style.cssText = this.host.iconStyle(node);
      row.children[2].textContent = node.displayName || node.name;
      row.draggable = node.depth > 0;
    }
    if (this.selected && this.rows.includes(this.selected)) this.el.setAttribute('aria-activedescendant', `tn-${this.selected.handle}`);
    else this.el.removeAttribute('aria-activedescendant');
    if (this.renaming) this.placeRename();
  }

  markDrop(node, effect, ev) {
    for (const row of this.pool) row.classList.remove('drop-link', 'drop-none', 'drop-move');
    if (!node) return;
    const row = this.pool.find((r) => !r.hidden && this.rows[Number(r.dataset.index)] === node);
    if (effect && effect !== 'none') ev?.preventDefault();
    if (ev) ev.dataTransfer.dropEffect = effect || 'none';
    row?.classList.add(effect === 'link' ? 'drop-link' : effect === 'none' ? 'drop-none' : 'drop-move');
  }

  onMouse(ev) {
    const node = this.nodeAt(ev);
    if (!node) return;
    if (ev.target.classList.contains('tw') && ev.button === 0) {
      ev.preventDefault();
      // The children first: asked together with the selection's object, they wait behind it.
      Promise.resolve(this.toggle(node)).finally(() => this.select(node));
      return;
    }
    if (ev.button === 0 || ev.button === 2) this.select(node);
  }

  move(node, delta) {
    const i = this.rows.indexOf(node);
    const next = this.rows[Math.max(0, Math.min(this.rows.length - 1, i + delta))];
    if (next) this.select(next);
  }

  onKey(ev) {
    if (this.renaming) return;
    const node = this.selected;
    if (!node) return;
    const page = Math.max(1, Math.floor(this.el.clientHeight / ROW) - 1);
    const plain = !ev.ctrlKey && !ev.altKey && !ev.metaKey;
    let handled = true;
    if (plain && ev.key === 'ArrowDown') this.move(node, 1);
    else if (plain && ev.key === 'ArrowUp') this.move(node, -1);
    else if (plain && ev.key === 'PageDown') this.move(node, page);
    else if (plain && ev.key === 'PageUp') this.move(node, -page);
    else if (plain && ev.key === 'Home') this.select(this.rows[0]);
    else if (plain && ev.key === 'End') this.select(this.rows[this.rows.length - 1]);
    else if (plain && ev.key === 'ArrowRight') {
      if (node.hasChildren && !node.expanded) this.expand(node);
      else if (node.expanded && node.children?.length) this.select(node.children[0]);
    } else if (plain && ev.key === 'ArrowLeft') {
      if (node.expanded) this.collapse(node);
      else if (node.parent) this.select(node.parent);
    } else if (plain && ev.key === '*') {
      this.expand(node);
    } else if (plain && ev.key === 'F2') {
      this.host.rename(node);
    } else if (plain && ev.key === 'Enter') {
      this.host.activate(node);
    } else if ((ev.key === 'F10' && ev.shiftKey) || ev.key === 'ContextMenu') {
      const i = this.rows.indexOf(node);
      const r = this.el.getBoundingClientRect();
      this.host.contextMenu(node, r.left + 40 + node.depth * 16, r.top + (i + 1) * ROW - this.el.scrollTop);
    } else handled = this.host.key(ev, node);
    if (handled) {
      ev.preventDefault();
      ev.stopPropagation();
    }
  }

  // Inline rename of a row; resolves with the new name or null when cancelled. commit (name)
  // returns an error text to keep the editor open, or nothing when it was accepted.
  editName(node, commit) {
    this.cancelRename();
    this.scrollTo(node);
    const input = el('input', { class: 'rename', type: 'text', value: node.name, spellcheck: 'false', 'aria-label': node.name });
    const error = el('div', { class: 'rename-error', role: 'alert', hidden: true });
    const box = el('div', { class: 'rename-box' }, input, error);
    this.renaming = { node, box };
    this.spacer.append(box);
    this.render();
    input.focus();
    input.select();
    let busy = false;
    const finish = () => {
      this.cancelRename();
      this.el.focus({ preventScroll: true });
    };
    input.addEventListener('keydown', async (ev) => {
      ev.stopPropagation();
      if (ev.key === 'Escape') {
        ev.preventDefault();
        finish();
      } else if (ev.key === 'Enter' && !busy) {
        ev.preventDefault();
        if (input.value === node.name) return finish();
        busy = true;
        const problem = await commit(input.value);
        busy = false;
        if (problem) {
          error.textContent = problem;
          error.hidden = false;
          input.select();
        } else finish();
      }
    });
    input.addEventListener('blur', () => {
      if (!busy && this.renaming?.box === box) setTimeout(() => this.renaming?.box === box && !busy && this.cancelRename(), 0);
    });
  }

  placeRename() {
    const { box } = this.renaming;
    // A reload of the children makes new row objects: the editor follows the handle.
    const node = this.byHandle.get(this.renaming.node.handle);
    const i = node ? this.rows.indexOf(node) : -1;
    if (i < 0) return this.cancelRename();
    box.style.top = `${i * ROW + 1}px`;
    box.style.left = `${4 + node.depth * 16 + 37}px`;
  }

  cancelRename() {
    if (!this.renaming) return;
    this.renaming.box.remove();
    this.renaming = null;
    this.render();
  }
}

// Timing marks the benchmark reads (performance.getEntriesByName).
export function mark(name) {
  try {
    performance.mark(name);
  } catch {
    // Marks are only for measuring.
  }
}
