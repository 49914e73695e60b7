// The workbench page: wires the tree, the property grid, the pane, the messages, the menus and
// the toolbar to the server, and keeps them in the state the server reports.

import { api, ApiError, events, idle } from './api.js';
import { el, messageBox, promptFields, showDialog, dialogOpen } from './dialogs.js';
import { chooseFile } from './editors.js';
import { PropertyGrid } from './grid.js';
import { applyTexts, keyLabel, language, onLanguageChange, setLanguage, storedLanguage, t } from './i18n.js';
import { MenuBar, menuIsOpen, popup } from './menus.js';
import { MessageList } from './messages.js';
import { Pane } from './pane.js';
import { TranslationEditor } from './translation.js';
import { mark, Tree } from './tree.js';
import { glyphs } from './glyphs.js';

const NODE_TYPE = 'application/x-navdov-node';

const state = {
  session: null,
  plugin: null,
  doc: null,
  object: null, // the selected object's attributes, as the grid shows them
  subject: null, // the attribute focused in the grid
  enabled: {},
  undo: false,
  redo: false,
  strip: null, // {url, size, count}
  search: { text: '', hits: [], at: -1 },
  drag: null,
  selectionSerial: 0,
  commandsPending: Promise.resolve(),
  recentHelp: 0,
};

const $ = (id) => document.getElementById(id);
const caption = () => state.plugin?.name || t('app.title');

// ---- status line and errors ----

let statusTimer = 0;
function status(text, sticky = false) {
  $('status-text').textContent = text;
  clearTimeout(statusTimer);
  if (!sticky) statusTimer = setTimeout(() => ($('status-text').textContent = t('status.ready')), 6000);
}

function beep() {
  const app = $('app');
  app.classList.remove('beep');
  void app.offsetWidth;
  app.classList.add('beep');
  setTimeout(() => app.classList.remove('beep'), 500);
}

async function showError(e) {
  if (e instanceof ApiError && e.status === 0) {
    status(t('status.connection'), true);
    return;
  }
  await messageBox(e.message || String(e), caption(), 'error');
}

function updateDocStatus() {
  const d = state.doc;
  const docEl = $('status-doc');
  docEl.replaceChildren();
  if (d) {
    docEl.append(d.path || '');
    if (d.modified) docEl.append(' ', el('span', { class: 'modified', text: `● ${t('status.modified')}` }));
  }
  $('status-lang').textContent = language().toUpperCase();
  document.title = d ? `${d.path}${d.modified ? ' *' : ''} – ${caption()}` : caption();
}

// ---- icons of the image strip ----

// The strip with its green background keyed out, as a data address for CSS.
async function loadStrip(images) {
  const img = new Image();
  img.src = images.types;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0);
  const data = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const p = data.data;
  for (let i = 0; i < p.length; i += 4) {
    // Scaling blends the edges of the green, so anything strongly green counts as background.
    if (p[i + 1] > 200 && p[i] < 90 && p[i + 2] < 90) p[i + 3] = 0;
  }
  ctx.putImageData(data, 0, 0);
  const size = images.iconSize || canvas.height;
  const count = images.count || Math.round(canvas.width / size);
  return { url: canvas.toDataURL(), size, count, height: canvas.height, first: images.firstPlugInIcon ?? 0 };
}

// Icon numbers below the plug-in's first are the host's own pictures; from it on they index
// the plug-in's strip.
function stripIndex(node) {
  const s = state.strip;
  if (!s) return -1;
  const at = (node.icon ?? 0) - s.first;
  return at >= 0 && at < s.count ? at : -1;
}

function iconClass(node) {
  if (stripIndex(node) >= 0) return 'strip-icon';
  if (node.icon === 3) return 'host-3';
  if (node.kind === 'root') return 'host-root';
  if (node.kind === 'aggregate') return 'host-folder';
  return 'host-0';
}

function iconStyle(node) {
  const at = stripIndex(node);
  if (at < 0) return '';
  const s = state.strip;
  const scale = 16 / s.size;
  return `background-image:url(${s.url});background-size:${s.count * 16}px ${Math.round(s.height * scale)}px;background-position:-${at * 16}px 0`;
}

// ---- commands ----

const on = (name) => () => !!state.enabled[name];
const hasDoc = () => !!state.doc;

const actions = {
  new: { label: 'cmd.new', key: 'Ctrl+N', enabled: () => true, run: newDocument },
  open: { label: 'cmd.open', key: 'Ctrl+O', enabled: () => true, run: openDocument },
  save: { label: 'cmd.save', key: 'Ctrl+S', enabled: () => hasDoc() && !state.doc.incomplete, run: saveDocument },
  close: { label: 'cmd.close', enabled: hasDoc, run: closeDocument },
  reload: { label: 'cmd.reload', enabled: () => hasDoc() && !!state.doc.path, run: reloadDocument },
  undo: { label: 'cmd.undo', key: 'Ctrl+Z', enabled: () => hasDoc() && state.undo, run: () => undoRedo('undo') },
  redo: { label: 'cmd.redo', key: 'Ctrl+Y', enabled: () => hasDoc() && state.redo, run: () => undoRedo('redo') },
  cut: { label: 'cmd.cut', key: 'Ctrl+X', enabled: on('cut'), run: () => clipboard('cut') },
  copy: { label: 'cmd.copy', key: 'Ctrl+C', enabled: on('copy'), run: () => clipboard('copy') },
  paste: { label: 'cmd.paste', key: 'Ctrl+V', enabled: on('paste'), run: () => clipboard('paste') },
  delete: { label: 'cmd.delete', key: 'Del', enabled: on('delete'), run: removeSelected },
  rename: { label: 'cmd.rename', key: 'F2', enabled: on('rename'), run: renameSelected },
  newObject: { label: 'cmd.addNode', key: 'Ins', enabled: on('newObject'), run: addObject },
  newAttribute: { label: 'cmd.addAttribute', enabled: on('newAttribute'), run: addAttribute },
  find: { label: 'cmd.find', key: 'Ctrl+F', enabled: hasDoc, run: () => $('search-input').focus() },
  help: { label: 'cmd.help', key: 'F1', enabled: () => state.enabled.help !== false, run: help },
  about: { label: 'cmd.about', enabled: () => true, run: about },
  6001: { label: 'cmd.validate', enabled: on('6001'), run: () => pluginCommand(6001) },
  checkStrictly: { label: 'cmd.checkStrictly', enabled: on('6001'), run: checkStrictly },
  6002: { label: 'cmd.relative', enabled: on('6002'), run: () => pluginCommand(6002) },
  6003: { label: 'cmd.absolute', enabled: on('6003'), run: () => pluginCommand(6003) },
  6004: { label: 'cmd.updateTranslation', enabled: on('6004'), run: () => pluginCommand(6004) },
  6005: { label: 'cmd.editTranslation', enabled: on('6005'), run: () => pluginCommand(6005) },
};

// The plug-in's toolbar speaks in the host's command numbers.
const byCommand = {
  57600: 'new',
  57601: 'open',
  32796: 'reload',
  57603: 'save',
  57635: 'cut',
  57634: 'copy',
  57637: 'paste',
  57643: 'undo',
  57644: 'redo',
  57667: 'help',
  32772: 'delete',
  32773: 'rename',
  32777: 'newObject',
  32779: 'newAttribute',
  6001: '6001',
  6002: '6002',
  6003: '6003',
  6004: '6004',
  6005: '6005',
};

function entry(name) {
  const a = actions[name];
  const shortcut = a.key?.replace('Ctrl', 'Control').replace(/^Del$/, 'Delete').replace(/^Ins$/, 'Insert');
  return { id: name, label: t(a.label), key: keyLabel(a.key), shortcut, enabled: a.enabled, run: a.run };
}

// Runs a command once the state of the commands for the current selection has arrived.
async function run(name) {
  const a = actions[name];
  if (!a) return;
  await state.commandsPending;
  if (a.enabled()) a.run();
}

// The edit commands of the Edit menu and the context menu, in one order.
function editEntries() {
  return [entry('cut'), entry('copy'), entry('paste'), entry('delete'), 'sep', entry('rename'), entry('newObject'), entry('newAttribute')];
}

const menus = [
  { label: () => t('menu.file'), entries: () => ['new', 'open', 'save', 'close', 'reload'].map(entry) },
  {
    label: () => t('menu.edit'),
    entries: () => [entry('undo'), entry('redo'), 'sep', ...editEntries(), 'sep', entry('find')],
  },
  {
    label: () => t('menu.view'),
    entries: () => [
      {
        label: t('cmd.showHidden'),
        checked: () => $('show-hidden').checked,
        run: () => {
          $('show-hidden').checked = !$('show-hidden').checked;
          showHidden($('show-hidden').checked);
        },
      },
      'sep',
      ...['en', 'de'].map((code) => ({
        id: `lang-${code}`,
        label: `${t('cmd.language')}: ${t(`lang.${code}`)}`,
        radio: true,
        checked: () => language() === code,
        run: () => setLanguage(code, true),
      })),
    ],
  },
  { label: () => t('menu.tools'), entries: () => [entry('6001'), entry('checkStrictly'), entry('6002'), entry('6003'), 'sep', entry('6004'), entry('6005')] },
  { label: () => t('menu.help'), entries: () => [entry('help'), entry('about')] },
];

// ---- toolbar ----

const toolButtons = [];

function buildToolbar() {
  const bar = $('toolbar');
  bar.replaceChildren();
  toolButtons.length = 0;
  const tb = state.plugin?.toolbar;
  const shown = new Set();
  const add = (name, picture, tip, line) => {
    const button = el('button', { type: 'button', class: 'tool', dataset: { action: name } }, picture);
    button.addEventListener('click', () => run(name));
    if (line) {
      button.addEventListener('mouseenter', () => status(line, true));
      button.addEventListener('mouseleave', () => status(t('status.ready')));
    }
    toolButtons.push({ button, name, tip });
    bar.append(button);
    shown.add(name);
  };
  if (tb?.buttons?.length) {
    const size = tb.buttonSize || 16;
    for (const b of tb.buttons) {
      if (b.separator) {
        bar.append(el('span', { class: 'sep', role: 'separator' }));
        continue;
      }
      const name = byCommand[b.command];
      if (!name || shown.has(name)) continue;
      const picture = el('span', {
        class: 'strip',
        style: `background-image:url(${tb.image});background-position:-${b.image * size}px 0;width:${size}px`,
        'aria-hidden': 'true',
      });
      add(name, picture, b.toolTip, b.status);
    }
    bar.append(el('span', { class: 'sep', role: 'separator' }));
  }
  for (const name of ['new', 'open', 'save', 'sep', 'undo', 'redo', 'sep', 'cut', 'copy', 'paste', 'delete', 'rename', 'sep', 'newObject', '6001', '6005', 'sep', 'help']) {
    if (name === 'sep') {
      if (bar.lastChild && !bar.lastChild.classList.contains('sep')) bar.append(el('span', { class: 'sep', role: 'separator' }));
      continue;
    }
    if (shown.has(name)) continue;
    add(name, glyphs[name] ? glyphs[name]() : document.createTextNode(name), null);
  }
  if (bar.lastChild?.classList.contains('sep')) bar.lastChild.remove();
  updateToolbar();
}

function updateToolbar() {
  let stop = null;
  for (const { button, name, tip } of toolButtons) {
    const a = actions[name];
    const label = `${tip || t(a.label)}${a.key ? ` (${keyLabel(a.key)})` : ''}`;
    button.title = label;
    button.setAttribute('aria-label', tip || t(a.label));
    button.disabled = !a.enabled();
    button.tabIndex = -1;
    if (!button.disabled && (!stop || button === document.activeElement)) stop = button;
  }
  // The toolbar is one stop of the Tab order; the arrow keys move inside it.
  if (stop) stop.tabIndex = 0;
}

function toolbarKeys(ev) {
  if (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight' && ev.key !== 'Home' && ev.key !== 'End') return;
  const enabled = toolButtons.map((b) => b.button).filter((b) => !b.disabled);
  if (!enabled.length) return;
  const at = enabled.indexOf(document.activeElement);
  let next;
  if (ev.key === 'Home') next = enabled[0];
  else if (ev.key === 'End') next = enabled[enabled.length - 1];
  else next = enabled[(at + (ev.key === 'ArrowRight' ? 1 : -1) + enabled.length) % enabled.length];
  ev.preventDefault();
  for (const b of enabled) b.tabIndex = b === next ? 0 : -1;
  next.focus();
}

// ---- the document ----

async function confirmUnsaved() {
  if (!state.doc?.modified) return 'discard';
  const choice = await showDialog({
    caption: caption(),
    body: el(
      'div',
      { class: 'dialog-body' },
      el('div', { class: 'mb-icon question', 'aria-hidden': 'true' }, '?'),
      el('div', { class: 'text', text: t('dlg.unsaved.text', state.doc.path) }),
    ),
    buttons: [
      { id: 'save', label: t('dlg.save'), primary: true },
      { id: 'discard', label: t('dlg.discard') },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ],
  });
  if (choice === 'save') return (await saveDocument()) ? 'saved' : 'cancel';
  return choice;
}

// The file filter of the plug-in's document template ("\nName\nNew name\nFilter name\n.ext...").
function navFilter() {
  const fields = String(state.plugin?.template || '').split('\n');
  const name = fields[3] || 'Navigation configurations (*.xml)';
  const ext = (fields[4] || '.xml').trim();
  return `${name}|*${ext}|*.*|*||`;
}

async function openDocument() {
  const choice = await confirmUnsaved();
  if (choice === 'cancel') return;
  const path = await chooseFile({ caption: t('dlg.open.title'), filter: navFilter(), start: folderOf(state.doc?.path || '') });
  if (!path) return;
  await openPath(path);
}

async function openPath(path) {
  mark('open-start');
  try {
    const doc = await api.open(path, true);
    await showDocument(doc);
    messages.add('src.open', doc.messages);
    status(t('status.opened', doc.path));
  } catch (e) {
    await showError(e);
  }
}

async function newDocument() {
  const choice = await confirmUnsaved();
  if (choice === 'cancel') return;
  const path = await chooseFile({ caption: t('dlg.new.title'), filter: navFilter(), start: folderOf(state.doc?.path || ''), save: true, initialName: 'navigation.xml' });
  if (!path) return;
  try {
    let doc;
    try {
      doc = await api.create(path, true, false);
    } catch (e) {
      if (!(e instanceof ApiError && e.body.exists)) throw e;
      const again = await messageBox(e.message, caption(), 'question', [
        { id: 'yes', label: t('dlg.conflict.overwrite'), primary: true },
        { id: 'cancel', label: t('dlg.cancel'), cancel: true },
      ]);
      if (again !== 'yes') return;
      doc = await api.create(path, true, true);
    }
    await showDocument(doc);
    messages.add('src.new', doc.messages);
  } catch (e) {
    await showError(e);
  }
}

async function saveDocument(overwrite = false) {
  if (!state.doc) return false;
  document.activeElement?.blur?.();
  try {
    const answer = await api.save(overwrite ? { overwrite: true } : {});
    messages.add('src.save', answer.messages);
    await refreshDocument();
    status(t('status.saved', answer.saved));
    return true;
  } catch (e) {
    if (e instanceof ApiError && e.body.changedOnDisk) {
      const choice = await messageBox(t('dlg.conflict.text', state.doc.path), caption(), 'warning', [
        { id: 'overwrite', label: t('dlg.conflict.overwrite') },
        { id: 'reload', label: t('dlg.conflict.reload') },
        { id: 'cancel', label: t('dlg.cancel'), cancel: true, primary: true },
      ]);
      if (choice === 'overwrite') return saveDocument(true);
      if (choice === 'reload') await reloadDocument(true);
      return false;
    }
    await showError(e);
    return false;
  }
}

async function reloadDocument(confirmed = false) {
  if (!confirmed && state.doc?.modified) {
    const choice = await messageBox(t('dlg.unsaved.text', state.doc.path), caption(), 'question', [
      { id: 'reload', label: t('dlg.conflict.reload'), primary: true },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ]);
    if (choice !== 'reload') return;
  }
  try {
    const doc = await api.reload();
    await showDocument(doc);
    messages.add('src.open', doc.messages);
  } catch (e) {
    await showError(e);
  }
}

async function closeDocument() {
  const choice = await confirmUnsaved();
  if (choice === 'cancel') return;
  try {
    await api.close(true);
    await showDocument(null);
  } catch (e) {
    await showError(e);
  }
}

async function showDocument(doc) {
  state.doc = doc;
  state.undo = !!doc?.canUndo;
  state.redo = !!doc?.canRedo;
  clearSearch();
  await tree.setRoot(
    doc
      ? { handle: doc.root, name: doc.name, displayName: doc.displayName, icon: doc.icon, kind: 'root', type: '', hasChildren: true, toolTip: doc.toolTip || '' }
      : null,
  );
  mark('open-shown');
  requestAnimationFrame(() => mark('open-painted'));
  if (!doc) {
    state.object = null;
    state.enabled = {};
    grid.show(null);
  }
  updateDocStatus();
  updateToolbar();
  for (const w of doc?.warnings || []) messages.add('src.open', [{ text: w }]);
}

async function refreshDocument() {
  try {
    const doc = await api.document();
    state.doc = doc;
    state.undo = !!doc.canUndo;
    state.redo = !!doc.canRedo;
  } catch (e) {
    if (e.status === 404) state.doc = null;
  }
  updateDocStatus();
  updateToolbar();
}

// ---- selection ----

async function selectObject(node) {
  const serial = ++state.selectionSerial;
  state.subject = null;
  status(node.toolTip || node.displayName || node.name, true);
  try {
    const pending = Promise.all([api.object(node.handle), api.commands(node.handle)]);
    state.commandsPending = pending.catch(() => {});
    const [object, commands] = await pending;
    if (serial !== state.selectionSerial) return;
    state.object = object;
    applyCommands(commands);
    grid.show(object);
  } catch (e) {
    if (serial !== state.selectionSerial) return;
    if (e.status === 404) {
      grid.show(null);
      return;
    }
    showError(e);
  }
}

async function refreshCommands() {
  const node = tree.selected;
  if (!node) return;
  try {
    const pending = api.commands(node.handle, state.subject?.handle);
    state.commandsPending = pending.catch(() => {});
    applyCommands(await pending);
  } catch {
    state.enabled = {};
    updateToolbar();
  }
}

function applyCommands(answer) {
  state.enabled = answer.enabled || {};
  if (answer.undo != null) state.undo = answer.undo;
  if (answer.redo != null) state.redo = answer.redo;
  updateToolbar();
}

async function reloadObject() {
  const node = tree.selected;
  if (!node) return;
  try {
    state.object = await api.object(node.handle);
    grid.show(state.object, { keepRefusal: true });
  } catch (e) {
    if (e.status === 404) grid.show(null);
  }
}

// Expands the way to an object and selects it, asking the server for its ancestors when the
// tree has not loaded them yet; an attribute named is marked in the grid.
async function reveal(handle, attribute) {
  grid.mark(attribute ? { handle, name: attribute } : null);
  let node = tree.node(handle);
  if (!node) {
    const path = [handle];
    let h = handle;
    for (let guard = 0; guard < 256 && !tree.node(h); guard++) {
      let object;
      try {
        object = await api.object(h);
      } catch {
        return;
      }
      if (object.parent == null) break;
      h = object.parent;
      path.unshift(h);
    }
    const start = tree.node(path[0]);
    if (!start) return;
    const chain = [];
    for (let n = start; n; n = n.parent) chain.unshift(n.handle);
    node = await tree.reveal([...chain, ...path.slice(1)]);
  } else {
    const chain = [];
    for (let n = node; n; n = n.parent) chain.unshift(n.handle);
    node = await tree.reveal(chain);
  }
  // From the message list (or nowhere in particular) the tree takes the focus; from a dialog,
  // which gives the focus back itself, from the search box or from an editor, it does not.
  const from = document.activeElement;
  const leading = !from || from === document.body || $('messages').contains(from);
  if (node && node.handle === handle && !dialogOpen() && leading) tree.el.focus({ preventScroll: true });
}

// ---- edits ----

// Brings the page up to date after an edit answer.
async function applyEdit(answer) {
  if (!answer) return;
  if (answer.revision != null && state.doc) state.doc.revision = answer.revision;
  // Paths rewritten all over the document: every loaded level is read again.
  if (answer.tree && tree.root) answer = { ...answer, changed: [...new Set([tree.root.handle, ...tree.byHandle.keys()])] };
  const changed = answer.changed || [];
  // Parents first, so that the children of a refreshed parent are there for its descendants.
  const loaded = changed.filter((h) => tree.node(h)).sort((a, b) => tree.node(a).depth - tree.node(b).depth);
  for (const h of loaded) if (tree.node(h)) await tree.refresh(h);
  if (answer.icon != null && tree.selected) tree.update(tree.selected.handle, { icon: answer.icon });
  if (answer.messages?.length) messages.add('src.check', answer.messages);
  if (answer.selected != null) await reveal(answer.selected);
  else if (tree.selected && !tree.node(tree.selected.handle)) tree.select(tree.root);
  const shown = tree.selected?.handle;
  if (shown != null && (changed.includes(shown) || answer.selected == null || answer.selected === shown)) await reloadObject();
  await refreshDocument();
  await refreshCommands();
}

async function edit(promise) {
  try {
    await applyEdit(await promise);
    return null;
  } catch (e) {
    if (e instanceof ApiError && (e.status === 422 || e.status === 409 || e.status === 400)) return e.message;
    await showError(e);
    return e.message;
  }
}

async function editOrShow(promise) {
  const problem = await edit(promise);
  if (problem) {
    beep();
    status(problem);
  }
}

async function setValue(object, attr, value, extra) {
  try {
    const answer = await api.setValue(object.handle, attr.name, value, extra);
    await applyEdit({ ...answer, changed: [...new Set([...(answer.changed || []), object.handle])] });
    return null;
  } catch (e) {
    if (e instanceof ApiError && e.status >= 400 && e.status < 500) {
      beep();
      return e.message;
    }
    await showError(e);
    return e.message;
  }
}

async function undoRedo(which) {
  await editOrShow(which === 'undo' ? api.undo() : api.redo());
}

// The attribute focused in the grid is the subject of the edit commands, else the tree's object.
function subjectHandle() {
  return state.subject?.handle ?? tree.selected?.handle;
}

async function clipboard(which) {
  const h = subjectHandle();
  if (h == null) return;
  if (which === 'paste') await editOrShow(api.paste(tree.selected.handle));
  else if (which === 'cut') await editOrShow(api.cut(h));
  else {
    try {
      const answer = await api.copy(h);
      status(`${t('cmd.copy')}: ${answer.clipboard?.name ?? ''}`);
      await refreshCommands();
    } catch (e) {
      showError(e);
    }
  }
}

async function removeSelected() {
  const h = subjectHandle();
  if (h == null || h === tree.root?.handle) return;
  await editOrShow(api.remove(h));
}

function renameSelected() {
  if (state.subject) {
    const attr = state.subject;
    promptFields(t('dlg.rename.title'), [{ id: 'name', label: t('dlg.rename.label'), value: attr.name }], async (v) => edit(api.rename(attr.handle, v.name)));
    return;
  }
  const node = tree.selected;
  if (!node) return;
  tree.editName(node, (name) => edit(api.rename(node.handle, name)));
}

async function addObject() {
  const node = tree.selected;
  if (!node) return;
  await promptFields(t('dlg.addNode.title'), [{ id: 'name', label: t('dlg.addNode.name'), value: '' }], async (v) => {
    if (!v.name.trim()) return t('dlg.addNode.name');
    return edit(api.addChild(node.handle, v.name.trim()));
  });
}

async function addAttribute() {
  const node = tree.selected;
  if (!node) return;
  await promptFields(
    t('dlg.addAttribute.title'),
    [
      { id: 'name', label: t('dlg.addAttribute.name'), value: '' },
      { id: 'value', label: t('dlg.addAttribute.value'), value: '' },
    ],
    async (v) => {
      if (!v.name.trim()) return t('dlg.addAttribute.name');
      return edit(api.addAttribute(node.handle, v.name.trim(), v.value));
    },
  );
}

async function pluginCommand(id) {
  try {
    const answer = await api.command(id, tree.selected?.handle);
    if (id === 6001 || answer.messages?.length) messages.add(id === 6001 ? 'src.check' : 'src.command', answer.messages);
    if (answer.changed?.length || answer.revision != null) await applyEdit({ ...answer, messages: undefined });
    if (id === 6004 && answer.file) status(t('status.wrote', answer.file));
    if (id === 6005) await translation.sync();
  } catch (e) {
    await showError(e);
  }
}

// The plug-in's check, then the host's strict checks and the translation file's coverage: each
// finding leads to its object, and to its attribute in the grid.
async function checkStrictly() {
  try {
    const answer = await api.check(tree.selected?.handle);
    // Newest batch first: the checks' messages above the coverage. They come last, so that the
    // event stream's report of the same messages is known as the batch just added.
    messages.add('src.strict', coverageMessages(answer.translations));
    messages.add('src.strict', answer.messages);
  } catch (e) {
    await showError(e);
  }
}

// The coverage as messages in the page's language: an untranslated text leads to the first node
// that shows it.
function coverageMessages(coverage) {
  if (!coverage) return [];
  if (coverage.error) return [{ text: coverage.error }];
  const out = [];
  for (const { language: code, untranslated } of coverage.languages) {
    for (const { text, objects } of untranslated) {
      const first = objects[0];
      out.push({ text: t('check.untranslated', code, text), handle: first?.handle, path: first?.path });
    }
  }
  for (const text of coverage.unused) out.push({ text: t('check.unusedRow', text) });
  if (!out.length && coverage.languages.length) out.push({ text: t('check.translated', coverage.languages.map((l) => l.language).join(', ')) });
  return out;
}

async function help() {
  try {
    state.recentHelp = Date.now();
    const answer = await api.command(57667, tree.selected?.handle);
    const url = answer.help || state.plugin?.help;
    if (url) window.open(url, '_blank', 'noopener');
  } catch (e) {
    await showError(e);
  }
}

async function about() {
  const v = state.plugin?.version || {};
  const lines = [state.plugin?.name, v.FileDescription, v.FileVersion && `${v.FileVersion}`, state.session?.folder].filter(Boolean);
  await messageBox(lines.join('\n'), t('dlg.about.title'), 'information');
}

// ---- search ----

function clearSearch() {
  state.search = { text: '', hits: [], at: -1 };
  $('search-count').textContent = '';
  tree.setHits([]);
}

// Finds objects by name, title or screen path in the whole document (the server searches) and
// walks through the hits, expanding the way to each.
async function find(step) {
  const text = $('search-input').value.trim();
  if (!text || !state.doc) {
    clearSearch();
    return;
  }
  if (text !== state.search.text) {
    let answer;
    try {
      answer = await api.search(text);
    } catch (e) {
      await showError(e);
      return;
    }
    const hits = answer.hits.map((h) => ({ handle: h.handle, path: h.path }));
    state.search = { text, hits, at: -1, truncated: !!answer.truncated };
    tree.setHits(hits.map((h) => h.handle));
  }
  const s = state.search;
  if (!s.hits.length) {
    $('search-count').textContent = t('search.none');
    return;
  }
  s.at = (s.at + step + s.hits.length) % s.hits.length;
  $('search-count').textContent = t('search.count', s.at + 1, `${s.hits.length}${s.truncated ? '+' : ''}`);
  const hit = s.hits[s.at];
  await tree.reveal(hit.path);
  $('search-input').focus();
}

// ---- drag and drop ----

function dragStartedInPane(started, path) {
  state.drag = { kind: 'pane', started, path, effects: new Map() };
}

function dragFromTree(node, ev) {
  ev.dataTransfer.effectAllowed = 'copyMove';
  ev.dataTransfer.setData(NODE_TYPE, String(node.handle));
  ev.dataTransfer.setData('text/plain', node.name);
  state.drag = { kind: 'node', node, effects: new Map() };
  tree.el.classList.add('drag-active');
}

function dragEnded() {
  state.drag = null;
  tree.el.classList.remove('drag-active');
  tree.markDrop(null);
  status(t('status.ready'));
}

// The effect of dropping the current drag on an object, asked of the server once per target.
function effectFor(handle, ev) {
  const d = state.drag;
  // Files from outside the page carry no path the server could use.
  if (!d) return 'none';
  if (d.kind === 'pane') {
    const known = d.effects.get(handle);
    if (known === undefined) {
      d.effects.set(handle, null);
      d.started
        .then(() => api.drag(handle, { fromPane: true, keyState: 0 }))
        .then((a) => d.effects.set(handle, a.effect))
        .catch(() => d.effects.set(handle, 0));
      return 'none';
    }
    status(known === 4 ? t('drop.link') : known === 0 ? t('drop.none') : '', true);
    return known === 4 ? 'link' : 'none';
  }
  const copy = ev.ctrlKey;
  const key = `${handle}:${copy}`;
  const known = d.effects.get(key);
  if (known === undefined) {
    d.effects.set(key, null);
    moveAllowed(d.node, handle, copy).then((ok) => d.effects.set(key, ok));
    return 'none';
  }
  return known ? (copy ? 'copy' : 'move') : 'none';
}

// Whether the server would move (copy) the node there, asked without changing anything.
async function moveAllowed(node, targetHandle, copy) {
  const target = tree.node(targetHandle);
  if (!target || node === target) return false;
  for (let p = target; p; p = p.parent) if (p === node) return false;
  try {
    return !!(await api.canMove(node.handle, targetHandle, copy)).allowed;
  } catch {
    return false;
  }
}

async function dropOn(handle) {
  const d = state.drag;
  if (!d) return;
  dragEnded();
  if (d.kind === 'pane') {
    try {
      await d.started;
      const answer = await api.drop(handle, { fromPane: true, keyState: 0 });
      if (answer.effect) await applyEdit(answer);
      else {
        beep();
        status(t('status.dropRefused'));
      }
    } catch (e) {
      beep();
      await showError(e);
    }
  }
}

// ---- events of the server ----

const boxQueue = [];
let boxShowing = false;
async function queueMessageBox(data) {
  boxQueue.push(data);
  if (boxShowing) return;
  boxShowing = true;
  while (boxQueue.length) {
    const box = boxQueue.shift();
    await messageBox(box.text, box.caption || caption(), box.icon || 'information');
  }
  boxShowing = false;
}

function listen() {
  let refreshTimer = 0;
  events(
    {
      document: (d) => {
        if (d.opened || d.closed || (state.doc && d.revision !== state.doc.revision)) {
          clearTimeout(refreshTimer);
          refreshTimer = setTimeout(() => externalChange(d), 150);
        }
      },
      // The page's own requests bring their messages in their answers, under their own name.
      messages: async (d) => {
        await idle();
        messages.add('src.check', d.messages);
      },
      messagebox: queueMessageBox,
      beep: () => beep(),
      help: (d) => {
        if (Date.now() - state.recentHelp > 3000 && d.url) window.open(d.url, '_blank', 'noopener');
      },
      pane: () => pane.refresh(),
      translation: () => translation.sync(),
      shutdown: () => status(t('status.connection'), true),
    },
    (up) => {
      if (!up) status(t('status.connection'), true);
      else if ($('status-text').textContent === t('status.connection')) status(t('status.ready'));
    },
  );
}

// Another client changed the document, or opened or closed one: catch up. Changes of this page
// were applied from their answers already, so only a revision beyond the page's own counts.
async function externalChange(d) {
  await idle();
  let doc;
  try {
    doc = await api.document();
  } catch {
    if (state.doc) await showDocument(null);
    return;
  }
  if (!state.doc || doc.root !== state.doc.root) {
    await showDocument(doc);
    return;
  }
  if (doc.revision === state.doc.revision) return;
  await applyEdit({ changed: d.changed || [], revision: doc.revision });
}

// ---- layout ----

function splitters() {
  const root = document.documentElement;
  const vars = { 'panel-tree': '--tree-w', 'panel-pane': '--pane-w', 'panel-messages': '--messages-h' };
  try {
    const saved = JSON.parse(localStorage.getItem('workbench.layout') || '{}');
    for (const [k, v] of Object.entries(saved)) root.style.setProperty(k, v);
  } catch {
    // The default layout stands.
  }
  const save = () => {
    const out = {};
    for (const v of Object.values(vars)) if (root.style.getPropertyValue(v)) out[v] = root.style.getPropertyValue(v);
    try {
      localStorage.setItem('workbench.layout', JSON.stringify(out));
    } catch {
      // Not kept.
    }
  };
  for (const bar of document.querySelectorAll('.splitter')) {
    const panel = $(bar.dataset.split);
    const name = vars[bar.dataset.split];
    const horizontal = bar.classList.contains('splitter-h');
    const set = (px) => {
      const limit = horizontal ? innerHeight - 200 : innerWidth - 300;
      root.style.setProperty(name, `${Math.max(horizontal ? 60 : 160, Math.min(limit, px))}px`);
    };
    bar.setAttribute('aria-label', horizontal ? t('messages.title') : panel.querySelector('h2')?.textContent || '');
    bar.addEventListener('pointerdown', (ev) => {
      ev.preventDefault();
      bar.setPointerCapture(ev.pointerId);
      bar.classList.add('dragging');
      const start = horizontal ? ev.clientY : ev.clientX;
      const size = horizontal ? panel.offsetHeight : panel.offsetWidth;
      const move = (e) => set(horizontal ? size - (e.clientY - start) : size + (e.clientX - start));
      const up = () => {
        bar.classList.remove('dragging');
        bar.removeEventListener('pointermove', move);
        bar.removeEventListener('pointerup', up);
        save();
      };
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', up);
    });
    bar.addEventListener('keydown', (ev) => {
      const d = { ArrowLeft: -16, ArrowRight: 16, ArrowUp: 16, ArrowDown: -16 }[ev.key];
      if (!d) return;
      ev.preventDefault();
      const size = horizontal ? panel.offsetHeight : panel.offsetWidth;
      set(size + (horizontal ? d : d));
      save();
    });
  }
}

let windowTimer = 0;
function reportWindow() {
  clearTimeout(windowTimer);
  windowTimer = setTimeout(() => {
    const left = window.screenX;
    const top = window.screenY;
    api.window({ left, top, right: left + window.outerWidth, bottom: top + window.outerHeight }).catch(() => {});
  }, 200);
}

// ---- keys of the whole page ----

function editable(target) {
  return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function globalKeys(ev) {
  if (dialogOpen() || menuIsOpen() || translation.isOpen()) return;
  const ctrl = ev.ctrlKey || ev.metaKey;
  const k = ev.key.toLowerCase();
  let name = null;
  if (ctrl && k === 's') name = 'save';
  else if (ctrl && k === 'o') name = 'open';
  else if (ctrl && k === 'n') name = 'new';
  else if (ctrl && k === 'f') name = 'find';
  else if (ev.key === 'F1') name = 'help';
  else if (!editable(ev.target) && ctrl && !ev.shiftKey && k === 'z') name = 'undo';
  else if (!editable(ev.target) && ctrl && (k === 'y' || (ev.shiftKey && k === 'z'))) name = 'redo';
  else if (ev.key === 'F10' && !ev.shiftKey) {
    ev.preventDefault();
    menubar.focus();
    return;
  }
  if (!name) return;
  ev.preventDefault();
  if (name === 'save' && editable(ev.target)) ev.target.dispatchEvent(new Event('change'));
  run(name);
}

// Keys of the tree beyond moving: the edit commands.
function treeKeys(ev) {
  const ctrl = ev.ctrlKey || ev.metaKey;
  const k = ev.key.toLowerCase();
  state.subject = null;
  if (ev.key === 'Delete') run('delete');
  else if (ev.key === 'Insert') run('newObject');
  else if (ctrl && k === 'c') run('copy');
  else if (ctrl && k === 'x') run('cut');
  else if (ctrl && k === 'v') run('paste');
  else return false;
  return true;
}

// ---- start ----

const tree = new Tree($('tree'), {
  loadChildren: async (h) => (await api.children(h)).children,
  iconClass,
  iconStyle,
  select: (node) => selectObject(node),
  activate: (node) => {
    if (node.hasChildren && !node.expanded) tree.expand(node);
    else $('props').querySelector('.editor')?.focus();
  },
  rename: () => run('rename'),
  contextMenu: (node, x, y) => {
    state.subject = null;
    refreshCommands().then(() =>
      popup(
        [
          ...editEntries(),
          'sep',
          entry('6001'),
          entry('checkStrictly'),
          entry('6002'),
          entry('6003'),
          'sep',
          entry('help'),
        ],
        x,
        y,
        { label: node.displayName || node.name, returnFocus: tree.el },
      ),
    );
  },
  key: treeKeys,
  dragStart: dragFromTree,
  dragOver: (node, ev) => effectFor(node.handle, ev),
  dragLeave: () => {},
  drop: async (node, ev) => {
    const d = state.drag;
    if (d?.kind === 'node') {
      const copy = ev.ctrlKey;
      if (d.effects.get(`${node.handle}:${copy}`)) {
        dragEnded();
        await editOrShow(api.move(d.node.handle, node.handle, copy));
      } else dragEnded();
      return;
    }
    await dropOn(node.handle);
  },
});
tree.el.addEventListener('dragend', dragEnded);

const grid = new PropertyGrid($('props'), {
  setValue,
  focusItem: (object, attr) => {
    if (state.subject?.handle === attr.handle) return;
    state.subject = attr;
    refreshCommands();
  },
  dragOver: (attr, ev) => (attr ? effectFor(attr.handle, ev) : 'none'),
  dragLeave: () => {},
  drop: (attr) => attr && dropOn(attr.handle),
  documentFolder: () => folderOf(state.doc?.path || ''),
});

const pane = new Pane($('pane'), {
  dragStarted: dragStartedInPane,
  dragEnded,
  dropOnSelection: (started) => {
    if (!tree.selected) return;
    state.drag = { kind: 'pane', started, effects: new Map() };
    dropOn(tree.selected.handle);
  },
  error: (e) => status(e.message),
});
const messages = new MessageList($('messages'), { reveal });
const translation = new TranslationEditor({ caption, error: showError, status, closed: () => tree.el.focus() });
const menubar = new MenuBar($('menubar'), menus);

function showHidden(on) {
  grid.setShowHidden(on);
  tree.setShowHidden(on);
}

function folderOf(path) {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

function retranslate() {
  applyTexts(document);
  menubar.render();
  updateToolbar();
  pane.texts();
  messages.render();
  grid.render();
  tree.setEmptyText(t('tree.empty'));
  updateDocStatus();
}

async function start() {
  mark('start');
  setLanguage(storedLanguage() || 'en');
  splitters();
  document.addEventListener('keydown', globalKeys);
  $('toolbar').addEventListener('keydown', toolbarKeys);
  $('show-hidden').addEventListener('change', () => showHidden($('show-hidden').checked));
  $('messages-clear').addEventListener('click', () => messages.clear());
  $('search').addEventListener('submit', (ev) => ev.preventDefault());
  $('search-input').addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      find(ev.shiftKey ? -1 : 1);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      $('search-input').value = '';
      clearSearch();
      tree.el.focus();
    }
  });
  $('search-input').addEventListener('input', () => {
    if (!$('search-input').value) clearSearch();
  });
  $('search-next').addEventListener('click', () => find(1));
  $('search-prev').addEventListener('click', () => find(-1));
  // The grid's attribute stays the subject of the commands while the toolbar or a menu is used,
  // until the tree takes the focus again.
  tree.el.addEventListener('focus', () => {
    if (!state.subject) return;
    state.subject = null;
    refreshCommands();
  });
  window.addEventListener('resize', reportWindow);
  window.addEventListener('beforeunload', (ev) => {
    if (state.doc?.modified) ev.preventDefault();
  });
  onLanguageChange(retranslate);
  tree.setEmptyText(t('tree.empty'));
  grid.show(null);

  try {
    const [session, plugin] = await Promise.all([api.session(), api.plugin()]);
    state.session = session;
    state.plugin = plugin;
    if (!storedLanguage()) setLanguage(session.language);
    retranslate();
    try {
      state.strip = await loadStrip(plugin.images);
    } catch {
      state.strip = null;
    }
    buildToolbar();
    listen();
    reportWindow();
    await pane.refresh();
    if (session.document) {
      await showDocument(session.document);
      messages.add('src.open', session.document.messages);
    } else await showDocument(null);
    if (session.translationEditor) await translation.sync();
    status(t('status.ready'));
  } catch (e) {
    buildToolbar();
    await showError(e);
  }
  $('app').removeAttribute('aria-busy');
  mark('ready');
}

start();
