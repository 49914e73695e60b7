// The pickers of the property grid and of the File menu: colour, font, and a file chooser over
// the project folder.

import { api } from './api.js';
import { cssColor, decodeColor, describeColor, encodeColor, systemColors, systemColorName } from './colors.js';
import { el, showDialog } from './dialogs.js';
import { language, t } from './i18n.js';

// Resolves with the new stored colour text, or null when cancelled.
export async function pickColor(value, caption) {
  let current = decodeColor(value);
  const lang = language();
  const preview = el('div', { class: 'preview' });
  const hex = el('div', { class: 'hex' });
  const chans = ['r', 'g', 'b'].map((k) => {
    const range = el('input', { type: 'range', min: 0, max: 255, 'aria-label': t(`dlg.color.${{ r: 'red', g: 'green', b: 'blue' }[k]}`) });
    const num = el('input', { type: 'number', min: 0, max: 255, 'aria-label': t(`dlg.color.${{ r: 'red', g: 'green', b: 'blue' }[k]}`) });
    const sync = (source) => {
      const n = Math.max(0, Math.min(255, Number.parseInt(source.value, 10) || 0));
      const rgb = current.system != null ? hexToRgb(cssColor(current)) : { ...current };
      rgb[k] = n;
      current = rgb;
      update(source);
    };
    range.addEventListener('input', () => sync(range));
    num.addEventListener('input', () => sync(num));
    return { k, range, num, row: el('div', { class: 'chan' }, el('label', { text: t(`dlg.color.${{ r: 'red', g: 'green', b: 'blue' }[k]}`) }), range, num) };
  });
  const list = el('div', { class: 'syscolors', role: 'listbox', tabindex: '0', 'aria-label': t('dlg.color.system') });
  const items = systemColors.map(([n, , css]) => {
    const item = el(
      'div',
      { class: 'syscolor', role: 'option', id: `sys-${n}`, dataset: { n } },
      el('span', { class: 'sw', style: `background:${css}` }),
      systemColorName(n, lang),
    );
    item.addEventListener('click', () => {
      current = { system: n };
      update();
    });
    list.append(item);
    return item;
  });
  list.addEventListener('keydown', (ev) => {
    if (ev.key !== 'ArrowDown' && ev.key !== 'ArrowUp') return;
    ev.preventDefault();
    const at = current.system != null ? systemColors.findIndex((c) => c[0] === current.system) : -1;
    const next = Math.max(0, Math.min(systemColors.length - 1, at + (ev.key === 'ArrowDown' ? 1 : -1)));
    current = { system: systemColors[next][0] };
    update();
  });
  function update(source) {
    const css = cssColor(current);
    preview.style.background = css;
    hex.textContent = `${css.toUpperCase()}  ·  ${describeColor(current, lang)}`;
    const rgb = hexToRgb(css);
    for (const c of chans) {
      if (c.range !== source) c.range.value = rgb[c.k];
      if (c.num !== source) c.num.value = rgb[c.k];
    }
    for (const item of items) {
      const on = current.system === Number(item.dataset.n);
      item.setAttribute('aria-selected', on ? 'true' : 'false');
      if (on) {
        list.setAttribute('aria-activedescendant', item.id);
        item.scrollIntoView({ block: 'nearest' });
      }
    }
  }
  const body = el(
    'div',
    { class: 'dialog-body' },
    el(
      'div',
      { class: 'colors' },
      el('div', {}, el('div', { class: 'field' }, el('label', { text: t('dlg.color.system') }), list)),
      el('div', { class: 'rgb' }, el('div', { class: 'field' }, el('label', { text: t('dlg.color.rgb') })), preview, chans.map((c) => c.row), hex),
    ),
  );
  update();
  const id = await showDialog({
    caption: caption || t('dlg.color.title'),
    body,
    className: 'color-dialog',
    initialFocus: '.syscolors',
    buttons: [
      { id: 'ok', label: t('dlg.ok'), primary: true },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ],
  });
  return id === 'ok' ? encodeColor(current) : null;
}

function hexToRgb(css) {
  const n = Number.parseInt(css.slice(1), 16);
  return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255 };
}

const faces = ['Arial', 'Tahoma', 'Verdana', 'Segoe UI', 'Times New Roman', 'Courier New', 'MS Sans Serif', 'DejaVu Sans', 'DejaVu Serif', 'DejaVu Sans Mono'];

// Resolves with {face, height, weight, italic, charset} or null when cancelled. The height is
// kept as the item stores it (negative: character height in pixels).
export async function pickFont(font, caption) {
  const f = { face: '', height: -12, weight: 400, italic: 0, charset: 0, ...(font || {}) };
  const faceInput = el('input', { type: 'text', list: 'font-faces', value: f.face, id: 'font-face', spellcheck: 'false' });
  const datalist = el('datalist', { id: 'font-faces' }, faces.map((name) => el('option', { value: name })));
  const size = el('input', { type: 'number', min: 1, max: 200, value: Math.abs(Number(f.height)) || 12, id: 'font-size' });
  const bold = el('input', { type: 'checkbox', id: 'font-bold', checked: Number(f.weight) >= 600 });
  const italic = el('input', { type: 'checkbox', id: 'font-italic', checked: Number(f.italic) !== 0 });
  const sample = el('div', { class: 'font-sample', text: t('dlg.font.sample') });
  const update = () => {
    sample.style.fontFamily = `"${faceInput.value}", sans-serif`;
    sample.style.fontSize = `${Math.min(48, Number(size.value) || 12)}px`;
    sample.style.fontWeight = bold.checked ? '700' : '400';
    sample.style.fontStyle = italic.checked ? 'italic' : 'normal';
  };
  for (const input of [faceInput, size, bold, italic]) input.addEventListener('input', update);
  update();
  const body = el(
    'div',
    { class: 'dialog-body' },
    el(
      'div',
      { class: 'form' },
      el(
        'div',
        { class: 'font-grid' },
        el('div', { class: 'field' }, el('label', { for: 'font-face', text: t('dlg.font.family') }), faceInput, datalist),
        el('div', { class: 'field' }, el('label', { for: 'font-size', text: t('dlg.font.size') }), size),
      ),
      el(
        'div',
        { class: 'checks' },
        el('label', {}, bold, ' ', t('dlg.font.bold')),
        el('label', {}, italic, ' ', t('dlg.font.italic')),
      ),
      sample,
    ),
  );
  const id = await showDialog({
    caption: caption || t('dlg.font.title'),
    body,
    buttons: [
      { id: 'ok', label: t('dlg.ok'), primary: true },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ],
  });
  if (id !== 'ok') return null;
  const px = Math.max(1, Math.min(200, Number.parseInt(size.value, 10) || 12));
  return {
    face: faceInput.value.trim(),
    height: Number(f.height) > 0 ? px : -px,
    weight: bold.checked ? 700 : 400,
    italic: italic.checked ? 1 : 0,
    charset: Number(f.charset) || 0,
  };
}

// The pairs of a filter text "Description|patterns|Description|patterns||".
function parseFilter(text) {
  const parts = String(text || '').split('|');
  const out = [];
  for (let i = 0; i + 1 < parts.length; i += 2) {
    if (!parts[i] && !parts[i + 1]) break;
    out.push({ description: parts[i], patterns: parts[i + 1] });
  }
  return out.length ? out : [{ description: '*.*', patterns: '*' }];
}

// A file chooser over the project folder. Resolves with the chosen file's path relative to the
// project folder, or null. With save, the name may be typed and need not exist.
export async function chooseFile({ caption, filter, start = '', save = false, initialName = '' }) {
  const filters = parseFilter(filter);
  let dir = start;
  let chosen = null;
  const crumbs = el('div', { class: 'crumbs', 'aria-label': t('dlg.file.folder') });
  const list = el('div', { class: 'list pane-list', role: 'listbox', tabindex: '0', 'aria-label': t('dlg.file.folder') });
  const name = el('input', { type: 'text', value: initialName, 'aria-label': t('dlg.new.file'), spellcheck: 'false' });
  const type = el('select', { 'aria-label': t('dlg.file.type') }, filters.map((f, i) => el('option', { value: i, text: f.description })));
  let entries = [];
  let active = -1;

  async function show(next) {
    let answer;
    try {
      answer = await api.files(next, filters[Number(type.value)]?.patterns);
    } catch (e) {
      list.replaceChildren(el('div', { class: 'pane-empty', text: e.message }));
      return;
    }
    dir = answer.dir;
    entries = answer.entries;
    active = -1;
    crumbs.replaceChildren();
    const parts = dir ? dir.split('/') : [];
    crumbs.append(el('button', { type: 'button', onclick: () => show('') }, '⌂'));
    parts.forEach((p, i) => {
      crumbs.append(' / ', el('button', { type: 'button', onclick: () => show(parts.slice(0, i + 1).join('/')) }, p));
    });
    list.replaceChildren();
    if (dir) entries = [{ name: '..', path: answer.parent, folder: true, up: true }, ...entries];
    if (!entries.length) list.append(el('div', { class: 'pane-empty', text: t('dlg.file.empty') }));
    entries.forEach((entry, i) => {
      const item = el(
        'div',
        { class: 'entry', role: 'option', id: `fc-${i}`, 'aria-selected': 'false' },
        el('span', { class: `kind ${entry.folder ? 'folder' : 'file'}` }),
        el('span', { class: 'name', text: entry.name }),
      );
      item.addEventListener('click', () => pick(i));
      item.addEventListener('dblclick', () => activate(i));
      list.append(item);
    });
  }
  function pick(i) {
    active = i;
    [...list.children].forEach((c, k) => c.setAttribute?.('aria-selected', k === i ? 'true' : 'false'));
    list.setAttribute('aria-activedescendant', `fc-${i}`);
    list.children[i]?.scrollIntoView({ block: 'nearest' });
    const entry = entries[i];
    if (entry && !entry.folder) name.value = entry.name;
  }
  let finish = null;
  function activate(i) {
    const entry = entries[i];
    if (!entry) return;
    if (entry.folder) show(entry.path);
    else {
      chosen = entry.path;
      finish?.();
    }
  }
  list.addEventListener('keydown', (ev) => {
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      pick(Math.max(0, Math.min(entries.length - 1, active + (ev.key === 'ArrowDown' ? 1 : -1))));
    } else if (ev.key === 'Enter' && active >= 0) {
      ev.preventDefault();
      ev.stopPropagation();
      activate(active);
    } else if (ev.key === 'Backspace' && dir) {
      ev.preventDefault();
      show(entries[0]?.up ? entries[0].path : '');
    }
  });
  type.addEventListener('change', () => show(dir));
  const body = el(
    'div',
    { class: 'dialog-body' },
    el('div', { class: 'chooser' }, crumbs, list, el('div', { class: 'bottom' }, name, type)),
  );
  await show(dir);
  const result = showDialog({
    caption,
    body,
    initialFocus: save ? 'input' : '.list',
    buttons: [
      { id: 'ok', label: save ? t('dlg.save') : t('dlg.ok'), primary: true },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ],
    validate: async (id) => {
      if (id !== 'ok' || chosen) return true;
      const typed = name.value.trim();
      if (!typed) return false;
      const hit = entries.find((e) => e.name === typed);
      if (hit?.folder) {
        await show(hit.path);
        return false;
      }
      chosen = hit ? hit.path : dir ? `${dir}/${typed}` : typed;
      return true;
    },
  });
  finish = () => body.closest('.dialog')?.querySelector('.btn.primary')?.click();
  const id = await result;
  return id === 'ok' ? chosen : null;
}
