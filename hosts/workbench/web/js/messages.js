// The message list: the plug-in's messages of opening, saving and checking, newest batch first.
// A message that names an object leads to it when clicked or activated with Enter (and to its
// attribute, when it names one).

import { el } from './dialogs.js';
import { language, t } from './i18n.js';

export class MessageList {
  // host: {reveal(handle, attribute)}
  constructor(element, host) {
    this.el = element;
    this.host = host;
    this.items = [];
    this.render();
  }

  // Adds a batch; source is a text key ('cmd.open', 'cmd.save', 'cmd.validate', ...).
  add(source, messages) {
    // An answer and the event stream both report the same batch: keep it once.
    const key = JSON.stringify((messages || []).map((m) => [m.text, m.handle ?? null]));
    const now = Date.now();
    if (!messages?.length || (key === this.lastKey && now - this.lastAt < 3000)) return;
    this.lastKey = key;
    this.lastAt = now;
    const time = new Date().toLocaleTimeString(language(), { hour: '2-digit', minute: '2-digit', second: '2-digit' });
    const batch = (messages || []).map((m) => ({ ...m, source, time }));
    this.items = [...batch, ...this.items].slice(0, 2000);
    this.render();
  }

  clear() {
    this.items = [];
    this.render();
  }

  render() {
    this.el.replaceChildren();
    if (!this.items.length) {
      this.el.append(el('div', { class: 'messages-empty', text: t('messages.empty') }));
      return;
    }
    const body = el('tbody');
    this.items.forEach((m, i) => {
      const linked = m.handle != null;
      const tr = el(
        'tr',
        { class: `msg${linked ? ' linked' : ''}`, tabindex: i === 0 ? '0' : '-1', dataset: { handle: linked ? m.handle : '' } },
        el('td', { class: 'sev' }, el('span', { class: `sev-dot ${linked ? 'sev-warning' : 'sev-info'}`, 'aria-hidden': 'true' }, linked ? '!' : 'i')),
        el('td', { class: 'src', text: `${m.time} ${t(m.source)}` }),
        el('td', { class: 'obj', text: m.path || '' }),
        el('td', { class: 'text', text: m.text }),
      );
      const go = () => linked && this.host.reveal(m.handle, m.attribute);
      tr.addEventListener('click', go);
      tr.addEventListener('keydown', (ev) => {
        const rows = [...body.children];
        const at = rows.indexOf(tr);
        if (ev.key === 'Enter') go();
        else if (ev.key === 'ArrowDown' && rows[at + 1]) rows[at + 1].focus();
        else if (ev.key === 'ArrowUp' && rows[at - 1]) rows[at - 1].focus();
        else return;
        ev.preventDefault();
      });
      tr.addEventListener('focus', () => {
        for (const r of body.children) r.tabIndex = r === tr ? 0 : -1;
      });
      body.append(tr);
    });
    this.el.append(
      el(
        'table',
        { 'aria-label': t('messages.title') },
        el(
          'thead',
          {},
          el('tr', {}, el('th', {}), el('th', { text: t('messages.source') }), el('th', { text: t('messages.object') }), el('th', { text: t('messages.text') })),
        ),
        body,
      ),
    );
  }
}
