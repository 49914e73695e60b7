// Modal dialogs: one at a time on a backdrop, focus kept inside, Escape cancels, and focus goes
// back where it was when the dialog closes.

import { t } from './i18n.js';

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value == null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else node.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child == null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

const stack = [];

export function dialogOpen() {
  return stack.length > 0;
}

// Shows a dialog. body is an element; buttons are {id, label, primary, cancel}. Resolves with the
// id of the chosen button, or with the cancel button's id on Escape. validate (id) may return
// false to keep the dialog open.
export function showDialog({ caption, body, buttons, className, validate, initialFocus, onKey }) {
  return new Promise((resolve) => {
    const returnFocus = document.activeElement;
    const titleId = `dlg-${Math.random().toString(36).slice(2)}`;
    const cancel = buttons.find((b) => b.cancel) || buttons[buttons.length - 1];
    const foot = el('div', { class: 'dialog-foot' });
    const dialog = el(
      'div',
      { class: `dialog ${className || ''}`, role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId },
      el(
        'div',
        { class: 'dialog-head' },
        el('span', { class: 'caption', id: titleId, text: caption }),
        el('button', { type: 'button', class: 'icon-x', 'aria-label': t('dlg.close'), onclick: () => finish(cancel.id) }, '\u2715'),
      ),
      body,
      foot,
    );
    const backdrop = el('div', { class: 'backdrop' }, dialog);
    let done = false;

    async function finish(id) {
      if (done) return;
      if (validate && !(await validate(id))) return;
      done = true;
      backdrop.remove();
      stack.splice(stack.indexOf(backdrop), 1);
      if (returnFocus && document.contains(returnFocus)) returnFocus.focus();
      resolve(id);
    }

    for (const b of buttons) {
      foot.append(
        el('button', { type: 'button', class: `btn${b.primary ? ' primary' : ''}`, dataset: { id: b.id }, onclick: () => finish(b.id) }, b.label),
      );
    }
    backdrop.addEventListener('keydown', (ev) => {
      if (onKey && onKey(ev)) return;
      if (ev.key === 'Escape') {
        ev.preventDefault();
        ev.stopPropagation();
        finish(cancel.id);
      } else if (ev.key === 'Enter' && ev.target.tagName === 'INPUT' && ev.target.type !== 'checkbox') {
        const primary = buttons.find((b) => b.primary);
        if (primary) {
          ev.preventDefault();
          finish(primary.id);
        }
      } else if (ev.key === 'Tab') {
        const focusable = [...dialog.querySelectorAll('button, input, select, textarea, [tabindex="0"]')].filter(
          (n) => !n.disabled && n.offsetParent !== null,
        );
        if (!focusable.length) return;
        const first = focusable[0];
        const last = focusable[focusable.length - 1];
        if (ev.shiftKey && document.activeElement === first) {
          ev.preventDefault();
          last.focus();
        } else if (!ev.shiftKey && document.activeElement === last) {
          ev.preventDefault();
          first.focus();
        }
      }
      ev.stopPropagation();
    });
    document.getElementById('overlays').append(backdrop);
    stack.push(backdrop);
    const focusTarget =
      (initialFocus && dialog.querySelector(initialFocus)) ||
      dialog.querySelector('input, select, textarea') ||
      foot.querySelector('.btn.primary') ||
      foot.querySelector('.btn');
    focusTarget?.focus();
    if (focusTarget?.select) focusTarget.select();
  });
}

const iconGlyph = { error: '\u2715', warning: '!', information: 'i', info: 'i', question: '?' };

// A message box: text, caption, an icon of error, warning, information or question, OK only.
export async function messageBox(text, caption, icon = 'information', buttons) {
  const body = el(
    'div',
    { class: 'dialog-body' },
    iconGlyph[icon] ? el('div', { class: `mb-icon ${icon === 'information' ? 'info' : icon}`, 'aria-hidden': 'true' }, iconGlyph[icon]) : null,
    el('div', { class: 'text', role: 'alert' }, text),
  );
  return showDialog({
    caption,
    body,
    className: 'message-box',
    buttons: buttons || [{ id: 'ok', label: t('dlg.ok'), primary: true, cancel: true }],
  });
}

// Asks for one or more text fields; resolves with their values or null when cancelled. check
// (values) may return an error text that is shown under the first field.
export async function promptFields(caption, fields, check) {
  const inputs = fields.map((f) => el('input', { type: 'text', value: f.value ?? '', id: `fld-${f.id}`, spellcheck: 'false', autocomplete: 'off' }));
  const error = el('div', { class: 'error', role: 'alert' });
  const form = el(
    'div',
    { class: 'form' },
    fields.map((f, i) => el('div', { class: 'field' }, el('label', { for: `fld-${f.id}`, text: f.label }), inputs[i])),
    error,
  );
  const values = () => Object.fromEntries(fields.map((f, i) => [f.id, inputs[i].value]));
  const id = await showDialog({
    caption,
    body: el('div', { class: 'dialog-body' }, form),
    buttons: [
      { id: 'ok', label: t('dlg.ok'), primary: true },
      { id: 'cancel', label: t('dlg.cancel'), cancel: true },
    ],
    validate: async (choice) => {
      if (choice !== 'ok' || !check) return true;
      const problem = await check(values());
      if (!problem) return true;
      error.textContent = problem;
      inputs[0].focus();
      return false;
    },
  });
  return id === 'ok' ? values() : null;
}
