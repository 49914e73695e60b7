// The screen browser in the pane: the listing, folder, file type and view of the plug-in's
// browser as the server holds them, kept current by its events. Files are dragged out of it onto
// the tree or the property grid.

import { api } from './api.js';
import { el } from './dialogs.js';
import { t } from './i18n.js';

const PANE_TYPE = 'application/x-navdov-pane';

export class Pane {
  // host: {dragStarted(promise, path), dragEnded(), dropOnSelection(started), error(e)}
  constructor(element, host) {
    this.el = element;
    this.host = host;
    this.state = null;
    this.active = -1;
    this.pending = null;
    // Selections this page made that the server has not answered yet, and a count of all it
    // made: a listing fetched while one was on its way may hold an older selection.
    this.picksInFlight = 0;
    this.picks = 0;
    this.up = el('button', { type: 'button', class: 'icon-btn', onclick: () => this.act(api.paneUp()) }, '\u2191');
    this.path = el('div', { class: 'pane-path' });
    this.type = el('select', { onchange: () => this.act(api.paneType(Number(this.type.value))) });
    this.listView = el('button', { type: 'button', class: 'icon-btn', onclick: () => this.setView('list') }, '\u2630');
    this.thumbView = el('button', { type: 'button', class: 'icon-btn', onclick: () => this.setView('thumbnails') }, '\u25A6');
    this.list = el('div', { class: 'pane-list', role: 'listbox', tabindex: '0' });
    this.el.append(el('div', { class: 'pane-bar' }, this.up, this.path, this.type, this.listView, this.thumbView), this.list);
    this.list.addEventListener('keydown', (ev) => this.onKey(ev));
    this.list.addEventListener('dragstart', (ev) => this.onDragStart(ev));
    this.list.addEventListener('dragend', () => this.host.dragEnded());
    this.texts();
  }

  texts() {
    this.up.title = t('pane.up');
    this.up.setAttribute('aria-label', t('pane.up'));
    this.type.title = t('pane.type');
    this.type.setAttribute('aria-label', t('pane.type'));
    this.listView.title = t('pane.list');
    this.listView.setAttribute('aria-label', t('pane.list'));
    this.thumbView.title = t('pane.thumbnails');
    this.thumbView.setAttribute('aria-label', t('pane.thumbnails'));
    this.list.setAttribute('aria-label', t('pane.title'));
    if (!this.state) this.renderUnavailable();
    else this.render();
  }

  async refresh() {
    const picks = this.picks;
    try {
      this.show(await api.pane(), picks);
    } catch (e) {
      if (e.status === 409 || e.status === 404) {
        this.state = null;
        this.renderUnavailable();
      } else this.host.error(e);
    }
  }

  async act(promise) {
    const picks = this.picks;
    try {
      this.show(await promise, picks);
    } catch (e) {
      this.host.error(e);
    }
  }

  setView(view) {
    if (this.state?.view === view) return;
    this.act(api.paneView(view));
  }

  // picks: the count of this page's selections when the state was asked for.
  show(state, picks = this.picks) {
    const sameListing = this.state && this.state.generation === state.generation && this.state.folder === state.folder;
    // Keys pressed quickly send one selection after another, and each is announced back through
    // the event stream; the page's own latest choice stands over a state that may predate it.
    const current = picks === this.picks && this.picksInFlight === 0;
    this.state = state;
    if (!sameListing) this.active = state.selected ?? -1;
    else if (current && state.selected != null && state.selected >= 0) this.active = state.selected;
    this.render();
  }

  renderUnavailable() {
    this.list.replaceChildren(el('div', { class: 'pane-empty', text: t('pane.unavailable') }));
    this.up.disabled = true;
  }

  render() {
    const s = this.state;
    const focused = document.activeElement === this.list;
    this.path.replaceChildren(el('bdi', { text: s.folder }));
    this.path.title = s.folder;
    this.up.disabled = false;
    this.type.replaceChildren(...(s.filters || []).map((f, i) => el('option', { value: i + 1, text: f.description })));
    this.type.value = String(s.filterIndex);
    const thumbs = s.view === 'thumbnails';
    this.listView.setAttribute('aria-pressed', String(!thumbs));
    this.thumbView.setAttribute('aria-pressed', String(thumbs));
    this.list.classList.toggle('thumbs', thumbs);
    this.list.replaceChildren();
    if (!s.entries.length) this.list.append(el('div', { class: 'pane-empty', text: t('pane.empty') }));
    for (const entry of s.entries) {
      const dot = entry.name.lastIndexOf('.');
      const ext = !entry.folder && dot > 0 ? entry.name.slice(dot + 1) : '';
      const picture =
        thumbs && entry.thumbnail
          ? el('span', { class: 'thumb' }, el('img', { src: entry.thumbnail, alt: '', loading: 'lazy', draggable: 'false' }))
          : thumbs
            ? el('span', { class: 'thumb' }, el('span', { class: `kind ${entry.folder ? 'folder' : 'file'}` }))
            : el('span', { class: `kind ${entry.folder ? 'folder' : 'file'}` });
      const item = el(
        'div',
        {
          class: 'entry',
          role: 'option',
          id: `pe-${entry.index}`,
          draggable: entry.folder ? 'false' : 'true',
          'aria-selected': String(entry.index === this.active),
          title: entry.name,
          dataset: { index: entry.index, folder: entry.folder ? '1' : '' },
        },
        picture,
        el('span', { class: 'name', text: entry.name }),
        ext ? el('span', { class: 'ext', text: ext }) : null,
      );
      item.addEventListener('mousedown', () => this.pick(entry.index));
      item.addEventListener('dblclick', () => this.openEntry(entry));
      this.list.append(item);
    }
    if (this.active >= 0) this.list.setAttribute('aria-activedescendant', `pe-${this.active}`);
    else this.list.removeAttribute('aria-activedescendant');
    if (focused) this.list.focus();
  }

  entry(index) {
    return this.state?.entries.find((e) => e.index === index) || null;
  }

  pick(index) {
    if (!this.state) return;
    this.active = index;
    for (const item of this.list.querySelectorAll('.entry')) item.setAttribute('aria-selected', String(Number(item.dataset.index) === index));
    this.list.setAttribute('aria-activedescendant', `pe-${index}`);
    this.list.querySelector(`#pe-${index}`)?.scrollIntoView({ block: 'nearest' });
    this.picks++;
    this.picksInFlight++;
    api
      .paneSelect(index, this.state.generation)
      .catch((e) => this.host.error(e))
      .finally(() => this.picksInFlight--);
  }

  openEntry(entry) {
    if (entry.folder) this.act(api.paneOpen(entry.index, this.state.generation));
  }

  onKey(ev) {
    const s = this.state;
    if (!s || !s.entries.length) return;
    const at = s.entries.findIndex((e) => e.index === this.active);
    const perRow = s.view === 'thumbnails' ? Math.max(1, Math.floor(this.list.clientWidth / 96)) : 1;
    let next = null;
    if (ev.key === 'ArrowDown') next = at + perRow;
    else if (ev.key === 'ArrowUp') next = at < 0 ? 0 : at - perRow;
    else if (ev.key === 'ArrowRight' && perRow > 1) next = at + 1;
    else if (ev.key === 'ArrowLeft' && perRow > 1) next = at - 1;
    else if (ev.key === 'Home') next = 0;
    else if (ev.key === 'End') next = s.entries.length - 1;
    else if (ev.key === 'Enter' && at >= 0) {
      ev.preventDefault();
      // A folder opens; a file is dropped on the object selected in the tree, as a drag would.
      const entry = s.entries[at];
      if (entry.folder) this.openEntry(entry);
      else this.host.dropOnSelection(api.paneDrag(entry.index, s.generation));
      return;
    } else if (ev.key === 'Backspace') {
      ev.preventDefault();
      this.act(api.paneUp());
      return;
    } else return;
    ev.preventDefault();
    next = Math.max(0, Math.min(s.entries.length - 1, next));
    this.pick(s.entries[next].index);
  }

  onDragStart(ev) {
    const item = ev.target.closest?.('.entry');
    if (!item || item.dataset.folder || !this.state) {
      ev.preventDefault();
      return;
    }
    const entry = this.entry(Number(item.dataset.index));
    this.pick(entry.index);
    const path = `${this.state.folder}/${entry.name}`;
    ev.dataTransfer.effectAllowed = 'link';
    ev.dataTransfer.setData(PANE_TYPE, path);
    ev.dataTransfer.setData('text/plain', path);
    const started = api.paneDrag(entry.index, this.state.generation).then(
      (state) => {
        this.state = state;
        return state.drag;
      },
      (e) => {
        this.host.error(e);
        return null;
      },
    );
    this.host.dragStarted(started, path);
  }
}
