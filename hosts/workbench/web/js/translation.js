// The translation editor: a window over the main window with one row per source text and one
// column per language. Every edit goes to the server at once; the server keeps the table and
// whether it is modified, and saves it safely.

import { api } from './api.js';
import { el, messageBox, promptFields, showDialog } from './dialogs.js';
import { t } from './i18n.js';

export class TranslationEditor {
  // host: {caption(), error(e), status(text), closed()}
  constructor(host) {
    this.host = host;
    this.win = null;
    this.state = null;
    this.filter = '';
  }

  isOpen() {
    return !!this.win;
  }

  async sync() {
    let state;
    try {
      state = await api.translation();
    } catch (e) {
      this.host.error(e);
      return;
    }
    if (!state.open) {
      this.remove();
      return;
    }
    this.state = state;
    if (!this.win) this.build();
    this.render();
  }

  build() {
    this.filterInput = el('input', { type: 'search', placeholder: t('tr.filter'), 'aria-label': t('tr.filter') });
    this.filterInput.addEventListener('input', () => {
      this.filter = this.filterInput.value.toLowerCase();
      this.render();
    });
    this.count = el('span', { class: 'count' });
    this.fileText = el('span', { class: 'file' });
    this.stateText = el('span', { class: 'state' });
    this.table = el('table', { class: 'tr-grid', role: 'grid', 'aria-label': t('tr.title') });
    this.saveBtn = el('button', { type: 'button', class: 'btn primary', onclick: () => this.save() }, t('tr.save'));
    this.win = el(
      'div',
      { class: 'tr-window', role: 'dialog', 'aria-modal': 'true', 'aria-label': t('tr.title'), id: 'translation-editor' },
      el(
        'div',
        { class: 'tr-head' },
        el('span', { class: 'caption', text: `${t('tr.title')} – ${this.host.caption()}` }),
        this.fileText,
        el('button', { type: 'button', class: 'icon-x', 'aria-label': t('tr.close'), onclick: () => this.close() }, '\u2715'),
      ),
      el(
        'div',
        { class: 'tr-tools' },
        el('button', { type: 'button', class: 'btn', onclick: () => this.addLanguage() }, t('tr.addLanguage')),
        this.filterInput,
        this.count,
      ),
      el('div', { class: 'tr-grid-wrap' }, this.table),
      el(
        'div',
        { class: 'tr-foot' },
        this.stateText,
        this.saveBtn,
        el('button', { type: 'button', class: 'btn', onclick: () => this.close() }, t('tr.close')),
      ),
    );
    this.win.addEventListener('keydown', (ev) => this.onKey(ev));
    this.place();
    document.getElementById('overlays').append(this.win);
    this.returnFocus = document.activeElement;
  }

  // Over the main window's rectangle as the plug-in placed it, kept inside the page.
  place() {
    const r = this.state.rect || {};
    const left = Math.max(0, Math.min((r.left ?? 0) - window.screenX, innerWidth - 200));
    const top = Math.max(0, Math.min((r.top ?? 0) - window.screenY - (outerHeight - innerHeight), innerHeight - 200));
    const width = Math.min(r.width || innerWidth, innerWidth - left);
    const height = Math.min(r.height || innerHeight, innerHeight - top);
    Object.assign(this.win.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
  }

  render() {
    const s = this.state;
    this.fileText.textContent = s.path || (s.error ? `${t('tr.noFile')} (${s.error})` : t('tr.noFile'));
    this.fileText.title = s.path || '';
    this.stateText.textContent = s.modified ? t('status.modified') : '';
    this.stateText.classList.toggle('modified', !!s.modified);
    const focusedCell = document.activeElement?.dataset?.cell;
    const head = el(
      'tr',
      { role: 'row' },
      el('th', { class: 'rownum', role: 'columnheader', text: '#' }),
      el('th', { role: 'columnheader', text: t('tr.source') }),
      s.languages.map((lang) => el('th', { role: 'columnheader', text: lang })),
    );
    const body = el('tbody');
    let shown = 0;
    s.rows.forEach((row, r) => {
      if (this.filter && !row.source.toLowerCase().includes(this.filter) && !row.texts.some((x) => x.toLowerCase().includes(this.filter))) return;
      shown++;
      const tr = el(
        'tr',
        { role: 'row' },
        el('td', { class: 'rownum', role: 'rowheader', text: String(r + 1) }),
        el('td', { class: 'src', role: 'gridcell', title: row.source, text: row.source }),
      );
      s.languages.forEach((lang, c) => {
        const value = row.texts[c] ?? '';
        const input = el('input', {
          type: 'text',
          value,
          spellcheck: 'false',
          placeholder: row.source,
          'aria-label': `${row.source} – ${lang}`,
          dataset: { cell: `${r}:${c}`, row: r, col: c },
        });
        input.addEventListener('change', () => this.edit(r, lang, input.value));
        tr.append(el('td', { class: `cell${value ? '' : ' empty'}`, role: 'gridcell' }, input));
      });
      body.append(tr);
    });
    this.table.replaceChildren(el('thead', {}, head), body);
    this.count.textContent = `${shown} / ${s.rows.length}`;
    const again = focusedCell && this.table.querySelector(`input[data-cell="${focusedCell}"]`);
    if (again) again.focus();
    else if (!this.win.contains(document.activeElement)) (this.table.querySelector('input') || this.saveBtn).focus();
  }

  // Arrow keys and Enter move between cells as in a spreadsheet.
  onKey(ev) {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      ev.stopPropagation();
      this.close();
      return;
    }
    if ((ev.ctrlKey || ev.metaKey) && ev.key.toLowerCase() === 's') {
      ev.preventDefault();
      ev.stopPropagation();
      document.activeElement?.dispatchEvent?.(new Event('change'));
      this.save();
      return;
    }
    const input = ev.target;
    if (input.tagName !== 'INPUT' || input.dataset.row == null) {
      ev.stopPropagation();
      return;
    }
    const row = Number(input.dataset.row);
    const col = Number(input.dataset.col);
    let target = null;
    if (ev.key === 'ArrowDown' || (ev.key === 'Enter' && !ev.shiftKey)) target = this.cell(row, col, 1);
    else if (ev.key === 'ArrowUp' || (ev.key === 'Enter' && ev.shiftKey)) target = this.cell(row, col, -1);
    if (target) {
      ev.preventDefault();
      input.dispatchEvent(new Event('change'));
      target.focus();
      target.select();
    }
    ev.stopPropagation();
  }

  cell(row, col, delta) {
    const inputs = [...this.table.querySelectorAll(`input[data-col="${col}"]`)];
    const at = inputs.findIndex((i) => Number(i.dataset.row) === row);
    return inputs[at + delta] || null;
  }

  async edit(row, language, text) {
    try {
      this.state = await api.translationCell(row, language, text);
      this.render();
    } catch (e) {
      this.host.error(e);
    }
  }

  async addLanguage() {
    const values = await promptFields(t('tr.addLanguage'), [{ id: 'language', label: t('tr.languageName'), value: '' }], (v) =>
      v.language.trim() ? null : t('tr.languageName'),
    );
    if (!values) return;
    try {
      this.state = await api.translationLanguage(values.language.trim());
      this.render();
      const col = this.state.languages.length - 1;
      this.table.querySelector(`input[data-col="${col}"]`)?.focus();
    } catch (e) {
      this.host.error(e);
    }
  }

  async save() {
    let path;
    if (!this.state.path) {
      const values = await promptFields(t('tr.save'), [{ id: 'path', label: t('dlg.new.file'), value: 'translation.csv' }], (v) =>
        v.path.trim() ? null : t('dlg.new.file'),
      );
      if (!values) return false;
      path = values.path.trim();
    }
    try {
      this.state = await api.translationSave(path);
      this.render();
      this.host.status(t('tr.saved', this.state.path));
      return true;
    } catch (e) {
      await messageBox(e.message, this.host.caption(), 'error');
      return false;
    }
  }

  async close() {
    if (this.state?.modified) {
      const choice = await showDialog({
        caption: this.host.caption(),
        body: el('div', { class: 'dialog-body' }, el('div', { class: 'mb-icon question', 'aria-hidden': 'true' }, '?'), el('div', { class: 'text', text: t('tr.unsaved.text') })),
        buttons: [
          { id: 'save', label: t('dlg.save'), primary: true },
          { id: 'discard', label: t('dlg.discard') },
          { id: 'cancel', label: t('dlg.cancel'), cancel: true },
        ],
      });
      if (choice === 'cancel') return;
      if (choice === 'save' && !(await this.save())) return;
    }
    try {
      await api.translationClose(true);
    } catch (e) {
      this.host.error(e);
      return;
    }
    this.remove();
  }

  remove() {
    if (!this.win) return;
    this.win.remove();
    this.win = null;
    this.state = null;
    this.filter = '';
    this.host.closed();
    if (this.returnFocus && document.contains(this.returnFocus)) this.returnFocus.focus();
  }
}
