// The property grid: one row per attribute of the selected object, in the plug-in's display
// names, with an editor for the attribute's value type. A refused value is shown under its row
// and the editor goes back to the stored value.

import { cssColor, decodeColor, describeColor } from './colors.js';
import { el } from './dialogs.js';
import { chooseFile, pickColor, pickFont } from './editors.js';
import { language, t } from './i18n.js';

// The number an "int" or "real" editor holds, or an error text.
function checkNumber(text, attr) {
  const trimmed = String(text).trim();
  const isInt = attr.type === 'int';
  if (!(isInt ? /^[+-]?\d+$/ : /^[+-]?(\d+\.?\d*|\.\d+)$/).test(trimmed)) return { error: t('props.number') };
  const n = Number(trimmed);
  if (attr.min !== '' && attr.min != null && n < Number(attr.min)) return { error: t('props.range.below', attr.min) };
  if (attr.max !== '' && attr.max != null && n > Number(attr.max)) return { error: t('props.range.above', attr.max) };
  return { value: isInt ? String(Math.trunc(n)) : n.toFixed(2) };
}

export class PropertyGrid {
  // host: {setValue(object, attr, value, extra) -> Promise<error text|null>, focusItem(object, attr),
  //        dragOver(attr, ev), drop(attr, ev), dragLeave(), documentFolder()}
  constructor(element, host) {
    this.el = element;
    this.host = host;
    this.object = null;
    this.showHidden = false;
    this.refusal = null;
    this.el.addEventListener('dragover', (ev) => {
      const tr = ev.target.closest?.('tr[data-handle]');
      this.clearDrop();
      if (!tr) return;
      const attr = this.attrOf(tr);
      const effect = this.host.dragOver(attr, ev);
      if (effect !== 'none') ev.preventDefault();
      ev.dataTransfer.dropEffect = effect;
      tr.classList.add(effect === 'none' ? 'drop-none' : 'drop-link');
    });
    this.el.addEventListener('dragleave', (ev) => {
      if (!this.el.contains(ev.relatedTarget)) {
        this.clearDrop();
        this.host.dragLeave();
      }
    });
    this.el.addEventListener('drop', (ev) => {
      const tr = ev.target.closest?.('tr[data-handle]');
      ev.preventDefault();
      this.clearDrop();
      if (tr) this.host.drop(this.attrOf(tr), ev);
    });
  }

  clearDrop() {
    for (const tr of this.el.querySelectorAll('tr.drop-link, tr.drop-none')) tr.classList.remove('drop-link', 'drop-none');
  }

  attrOf(tr) {
    return this.object?.attributes.find((a) => String(a.handle) === tr.dataset.handle) || null;
  }

  // Marks an attribute of an object ({handle, name}) wherever the grid shows it; null: none.
  mark(marked) {
    this.marked = marked;
    if (this.object) this.render();
  }

  setShowHidden(on) {
    this.showHidden = on;
    this.render();
  }

  // Shows an object (the answer of GET /api/objects/H), or nothing.
  show(object, { keepRefusal = false } = {}) {
    const focused = this.el.contains(document.activeElement) ? document.activeElement.closest('tr')?.dataset.name : null;
    this.object = object;
    if (!keepRefusal) this.refusal = null;
    this.render();
    if (focused) this.el.querySelector(`tr[data-name="${CSS.escape(focused)}"] .editor`)?.focus();
  }

  render() {
    const object = this.object;
    this.el.replaceChildren();
    if (!object) {
      this.el.append(el('div', { class: 'props-empty', text: t('props.none') }));
      return;
    }
    this.el.append(
      el(
        'div',
        { class: 'props-caption' },
        el('span', { text: object.displayName || object.name }),
        el('span', { class: 'type', text: object.typeName || object.type || '' }),
      ),
    );
    const attrs = object.attributes.filter((a) => this.showHidden || !a.hidden);
    if (!attrs.length) {
      this.el.append(el('div', { class: 'props-empty', text: t('props.noAttributes') }));
      return;
    }
    const body = el('tbody');
    const table = el(
      'table',
      { class: 'grid', role: 'grid', 'aria-label': t('props.title'), 'aria-rowcount': attrs.length + 1 },
      el('colgroup', {}, el('col', { class: 'c-name' }), el('col')),
      el('thead', {}, el('tr', { role: 'row' }, el('th', { role: 'columnheader', text: t('props.name') }), el('th', { role: 'columnheader', text: t('props.value') }))),
      body,
    );
    attrs.forEach((attr, i) => {
      const tr = el(
        'tr',
        {
          role: 'row',
          class: `${attr.hidden ? 'hidden-attr' : ''}${this.refusal?.name === attr.name ? ' refused' : ''}${this.isMarked(object, attr) ? ' marked' : ''}`,
          dataset: { handle: attr.handle, name: attr.name, type: attr.type },
          'aria-rowindex': i + 2,
        },
        el('td', { role: 'rowheader', class: 'name', title: attr.toolTip ? `${attr.toolTip}${attr.hidden ? ` (${t('props.hidden')})` : ''}` : attr.hidden ? t('props.hidden') : '' }, attr.displayName || attr.name),
        el('td', { role: 'gridcell' }, this.editor(attr)),
      );
      tr.addEventListener('focusin', () => this.host.focusItem(object, attr));
      body.append(tr);
      if (this.refusal?.name === attr.name) {
        body.append(el('tr', { class: 'refusal', role: 'row' }, el('td', { colspan: 2, role: 'alert', id: `refusal-${attr.handle}` }, this.refusal.text)));
      }
    });
    this.el.append(table);
    table.addEventListener('keydown', (ev) => this.gridKeys(ev));
    body.querySelector('tr.marked')?.scrollIntoView({ block: 'nearest' });
  }

  isMarked(object, attr) {
    return this.marked?.handle === object.handle && this.marked.name === attr.name;
  }

  // Up and down move between the rows' editors; the editors keep their own keys otherwise.
  gridKeys(ev) {
    if (ev.key !== 'ArrowUp' && ev.key !== 'ArrowDown') return;
    const target = ev.target;
    if (target.tagName === 'SELECT' && !ev.altKey) return;
    const editors = [...this.el.querySelectorAll('.editor')];
    const at = editors.indexOf(target);
    if (at < 0) return;
    const next = editors[at + (ev.key === 'ArrowDown' ? 1 : -1)];
    if (next) {
      ev.preventDefault();
      next.focus();
      next.select?.();
    }
  }

  async commit(attr, value, extra, revert) {
    const problem = await this.host.setValue(this.object, attr, value, extra);
    if (problem) {
      this.refusal = { name: attr.name, text: problem };
      revert?.();
      this.render();
      this.el.querySelector(`tr[data-name="${CSS.escape(attr.name)}"] .editor`)?.focus();
    } else if (this.refusal?.name === attr.name) {
      this.refusal = null;
    }
    return !problem;
  }

  editor(attr) {
    const label = attr.displayName || attr.name;
    const wrap = el('div', { class: 'value' });
    const text = (value, extraAttrs = {}) =>
      el('input', { type: 'text', class: 'editor', value, spellcheck: 'false', autocomplete: 'off', 'aria-label': label, ...extraAttrs });

    // A text field commits on Enter or when it loses focus, and Escape restores it.
    const textual = (input, check) => {
      const stored = input.value;
      input.addEventListener('keydown', (ev) => {
        if (ev.key === 'Escape' && input.value !== stored) {
          ev.preventDefault();
          ev.stopPropagation();
          input.value = stored;
        } else if (ev.key === 'Enter') {
          ev.preventDefault();
          input.dispatchEvent(new Event('change'));
        }
      });
      // Enter and the loss of focus both report a change; the value goes to the server once.
      let sent = stored;
      input.addEventListener('change', () => {
        if (input.value === sent) return;
        const checked = check ? check(input.value) : { value: input.value };
        if (checked.error) {
          this.refusal = { name: attr.name, text: checked.error };
          input.value = stored;
          this.render();
          this.el.querySelector(`tr[data-name="${CSS.escape(attr.name)}"] .editor`)?.focus();
          return;
        }
        sent = input.value;
        this.commit(attr, checked.value, undefined, () => {
          input.value = stored;
          sent = stored;
        });
      });
      return input;
    };

    switch (attr.type) {
      case 'bool': {
        const select = el(
          'select',
          { class: 'editor', 'aria-label': label },
          el('option', { value: 'true', text: attr.trueName || t('props.yes') }),
          el('option', { value: 'false', text: attr.falseName || t('props.no') }),
        );
        select.value = String(attr.value).toLowerCase() === 'true' ? 'true' : 'false';
        const stored = select.value;
        select.addEventListener('change', () => this.commit(attr, select.value, undefined, () => (select.value = stored)));
        wrap.append(select);
        break;
      }
      case 'enum': {
        const select = el('select', { class: 'editor', 'aria-label': label });
        const choices = attr.choices || [];
        for (const c of choices) select.append(el('option', { value: c.value, text: c.displayName || c.value }));
        if (!choices.some((c) => c.value === attr.value)) select.prepend(el('option', { value: attr.value, text: attr.displayValue || attr.value }));
        select.value = attr.value;
        const stored = select.value;
        select.addEventListener('change', () => this.commit(attr, select.value, undefined, () => (select.value = stored)));
        wrap.append(select);
        break;
      }
      case 'int':
      case 'real': {
        const input = text(attr.value, { inputmode: attr.type === 'int' ? 'numeric' : 'decimal' });
        wrap.append(textual(input, (v) => checkNumber(v, attr)));
        if (attr.min !== '' || attr.max !== '') {
          wrap.append(el('span', { class: 'unit', text: t('props.range', attr.min === '' ? '…' : attr.min, attr.max === '' ? '…' : attr.max) }));
        }
        break;
      }
      case 'color': {
        const c = decodeColor(attr.value);
        const input = text(describeColor(c, language()), { readonly: true, 'aria-description': cssColor(c) });
        const open = async () => {
          const picked = await pickColor(attr.value, label);
          if (picked != null && picked !== attr.value) this.commit(attr, picked);
        };
        input.addEventListener('keydown', (ev) => {
          if (ev.key === 'Enter' || ev.key === ' ' || ev.key === 'F4') {
            ev.preventDefault();
            open();
          }
        });
        input.addEventListener('dblclick', open);
        wrap.append(
          el('span', { class: 'swatch', style: `background:${cssColor(c)}`, 'aria-hidden': 'true' }),
          input,
          el('button', { type: 'button', class: 'more', tabindex: '-1', title: t('props.browse'), onclick: open }, '…'),
        );
        break;
      }
      case 'font': {
        const f = attr.font || { face: attr.value };
        const size = f.height ? `, ${Math.abs(Number(f.height))} px` : '';
        const style = `${Number(f.weight) >= 600 ? `, ${t('dlg.font.bold')}` : ''}${Number(f.italic) ? `, ${t('dlg.font.italic')}` : ''}`;
        const input = text(`${attr.value}${size}${style}`, { readonly: true });
        const open = async () => {
          const picked = await pickFont({ ...f, face: attr.value }, label);
          if (picked) this.commit(attr, picked.face, { font: picked });
        };
        input.addEventListener('keydown', (ev) => {
          if (ev.key === 'Enter' || ev.key === ' ' || ev.key === 'F4') {
            ev.preventDefault();
            open();
          }
        });
        input.addEventListener('dblclick', open);
        wrap.append(input, el('button', { type: 'button', class: 'more', tabindex: '-1', title: t('props.browse'), onclick: open }, '…'));
        break;
      }
      case 'file': {
        const input = textual(text(attr.value));
        const open = async () => {
          const docFolder = this.host.documentFolder();
          const start = startFolder(attr.value, docFolder);
          const picked = await chooseFile({ caption: label, filter: attr.filter, start });
          if (picked) this.commit(attr, relativeTo(docFolder, picked));
        };
        input.addEventListener('keydown', (ev) => {
          if (ev.key === 'F4' || (ev.key === 'ArrowDown' && ev.altKey)) {
            ev.preventDefault();
            open();
          }
        });
        wrap.append(input, el('button', { type: 'button', class: 'more', tabindex: '-1', title: t('props.browse'), onclick: open }, '…'));
        break;
      }
      default:
        wrap.append(textual(text(attr.value)));
    }
    return wrap;
  }
}

// The folder of the project (relative) where a stored path points, for the chooser to start in.
function startFolder(value, docFolder) {
  const v = String(value || '').replace(/\\/g, '/');
  if (!v || v.startsWith('/') || /^[A-Za-z]:/.test(v)) return docFolder;
  const joined = normalize(`${docFolder ? `${docFolder}/` : ''}${v}`).split('/');
  joined.pop();
  return joined.join('/');
}

function normalize(path) {
  const out = [];
  for (const part of path.split('/')) {
    if (!part || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return out.join('/');
}

// A project path made relative to the document's folder, in the form a drop gives ("./a/b.scr").
function relativeTo(docFolder, path) {
  const from = docFolder ? docFolder.split('/') : [];
  const to = path.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  const ups = from.length - common;
  const rest = to.slice(common).join('/');
  return ups ? `${'../'.repeat(ups)}${rest}` : `./${rest}`;
}
