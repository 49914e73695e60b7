// The menu bar and the context menu. An entry is {label, key, enabled(), checked(), run()} or
// 'sep'; enabled and checked are asked each time a menu opens, so menus always show the state
// the server gave for the selection.

import { el } from './dialogs.js';

let openMenu = null;

function closeMenu(restoreFocus = true) {
  if (!openMenu) return;
  const { list, title, returnFocus, onClose } = openMenu;
  list.remove();
  title?.setAttribute('aria-expanded', 'false');
  openMenu = null;
  onClose?.();
  if (restoreFocus && returnFocus && document.contains(returnFocus)) returnFocus.focus();
}

document.addEventListener('mousedown', (ev) => {
  if (openMenu && !openMenu.list.contains(ev.target) && !openMenu.title?.contains(ev.target)) closeMenu(false);
});
window.addEventListener('blur', () => closeMenu(false));
window.addEventListener('resize', () => closeMenu(false));

export function menuIsOpen() {
  return !!openMenu;
}

// Opens a list of entries at a point; title is the menu bar's button when it is a drop-down.
export function popup(entries, x, y, { title, onArrow, label, returnFocus: back } = {}) {
  const returnFocus = back ?? openMenu?.returnFocus ?? document.activeElement;
  closeMenu(false);
  const list = el('ul', { class: 'menu', role: 'menu', 'aria-label': label || '' });
  const items = [];
  for (const entry of entries) {
    if (entry === 'sep') {
      list.append(el('li', { role: 'separator' }));
      continue;
    }
    const enabled = entry.enabled ? !!entry.enabled() : true;
    const checked = entry.checked ? entry.checked() : null;
    const item = el(
      'li',
      {
        role: checked == null ? 'menuitem' : entry.radio ? 'menuitemradio' : 'menuitemcheckbox',
        tabindex: '-1',
        'aria-disabled': enabled ? null : 'true',
        'aria-checked': checked == null ? null : String(!!checked),
        'aria-label': entry.label,
        'aria-keyshortcuts': entry.shortcut || null,
        dataset: { command: entry.id || '' },
      },
      el('span', { class: 'check', 'aria-hidden': 'true' }, checked ? (entry.radio ? '\u25CF' : '\u2713') : ''),
      el('span', { class: 'label' }, entry.label),
      el('span', { class: 'key' }, entry.key || ''),
    );
    const run = () => {
      if (!enabled) return;
      closeMenu(true);
      entry.run();
    };
    item.addEventListener('click', run);
    item.addEventListener('mouseenter', () => item.focus());
    items.push({ item, run, enabled });
    list.append(item);
  }
  list.addEventListener('keydown', (ev) => {
    const at = items.findIndex((i) => i.item === document.activeElement);
    const step = (d) => {
      for (let k = 1; k <= items.length; k++) {
        const next = items[(at + d * k + items.length * 2) % items.length];
        if (next.enabled || k === items.length) {
          next.item.focus();
          break;
        }
      }
    };
    if (ev.key === 'ArrowDown') step(1);
    else if (ev.key === 'ArrowUp') step(-1);
    else if (ev.key === 'Home') items[0]?.item.focus();
    else if (ev.key === 'End') items[items.length - 1]?.item.focus();
    else if (ev.key === 'Enter' || ev.key === ' ') items[at]?.run();
    else if (ev.key === 'Escape') closeMenu(true);
    else if ((ev.key === 'ArrowLeft' || ev.key === 'ArrowRight') && onArrow) onArrow(ev.key === 'ArrowLeft' ? -1 : 1);
    else if (ev.key === 'Tab') closeMenu(true);
    else return;
    ev.preventDefault();
    ev.stopPropagation();
  });
  document.body.append(list);
  const r = list.getBoundingClientRect();
  list.style.left = `${Math.max(0, Math.min(x, innerWidth - r.width - 4))}px`;
  list.style.top = `${Math.max(0, Math.min(y, innerHeight - r.height - 4))}px`;
  openMenu = { list, title, returnFocus };
  title?.setAttribute('aria-expanded', 'true');
  (items.find((i) => i.enabled) || items[0])?.item.focus();
  return list;
}

// The menu bar: menus are {label, entries()}.
export class MenuBar {
  constructor(element, menus) {
    this.el = element;
    this.menus = menus;
    this.render();
  }

  render() {
    this.el.replaceChildren();
    this.titles = this.menus.map((menu, i) => {
      const button = el('button', { type: 'button', class: 'menu-title', role: 'menuitem', 'aria-haspopup': 'menu', 'aria-expanded': 'false', tabindex: i === 0 ? '0' : '-1' }, menu.label());
      button.addEventListener('mousedown', (ev) => {
        ev.preventDefault();
        if (openMenu?.title === button) closeMenu(true);
        else this.open(i);
      });
      button.addEventListener('mouseenter', () => {
        if (openMenu && openMenu.title && openMenu.title !== button) this.open(i);
      });
      button.addEventListener('keydown', (ev) => {
        if (ev.key === 'Enter' || ev.key === ' ' || ev.key === 'ArrowDown') {
          ev.preventDefault();
          this.open(i);
        } else if (ev.key === 'ArrowRight' || ev.key === 'ArrowLeft') {
          ev.preventDefault();
          const next = this.titles[(i + (ev.key === 'ArrowRight' ? 1 : -1) + this.titles.length) % this.titles.length];
          next.focus();
        } else if (ev.key === 'Escape') {
          ev.preventDefault();
          this.returnFocus?.focus();
        }
      });
      this.el.append(button);
      return button;
    });
  }

  open(i) {
    const button = this.titles[i];
    const r = button.getBoundingClientRect();
    const active = document.activeElement;
    const back = this.titles.includes(active) || active === document.body ? this.returnFocus : active;
    popup(this.menus[i].entries(), r.left, r.bottom, {
      title: button,
      returnFocus: openMenu?.returnFocus ?? back,
      label: this.menus[i].label(),
      onArrow: (d) => this.open((i + d + this.titles.length) % this.titles.length),
    });
  }

  // F10 or Alt: the first menu title takes the focus.
  focus() {
    this.returnFocus = document.activeElement;
    this.titles[0]?.focus();
  }
}
