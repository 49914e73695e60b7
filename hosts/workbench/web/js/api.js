// The server's JSON API. Every call returns the parsed answer or throws an ApiError that carries
// the HTTP status and the server's own explanation.

export class ApiError extends Error {
  constructor(status, body) {
    super(body?.error || `HTTP ${status}`);
    this.status = status;
    this.body = body || {};
  }
}

// Changes in flight: the page applies their answers itself, so the events they cause wait.
let inflight = 0;
let waiters = [];

export function idle() {
  return inflight === 0 ? Promise.resolve() : new Promise((resolve) => waiters.push(resolve));
}

async function call(method, path, body) {
  if (method === 'GET') return send(method, path, body);
  inflight++;
  try {
    return await send(method, path, body);
  } finally {
    // The caller applies the answer in the microtasks after this one; let it finish first.
    setTimeout(() => {
      inflight--;
      if (inflight === 0) {
        const ready = waiters;
        waiters = [];
        for (const resolve of ready) resolve();
      }
    }, 0);
  }
}

async function send(method, path, body) {
  const init = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    throw new ApiError(0, { error: e.message || 'the server cannot be reached' });
  }
  const text = await response.text();
  let data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch {
      data = { error: text.slice(0, 300) };
    }
  }
  if (!response.ok) throw new ApiError(response.status, data);
  return data;
}

const get = (path) => call('GET', path);
const post = (path, body = {}) => call('POST', path, body);
const q = encodeURIComponent;

export const api = {
  session: () => get('/api/session'),
  window: (rect) => post('/api/window', rect),
  files: (dir, filter) => get(`/api/files?dir=${q(dir || '')}${filter ? `&filter=${q(filter)}` : ''}`),
  plugin: () => get('/api/plugin'),

  document: () => get('/api/document'),
  open: (path, discard = false) => post('/api/documents/open', { path, discard }),
  create: (path, discard = false, overwrite = false) => post('/api/documents/new', { path, discard, overwrite }),
  save: (opts = {}) => post('/api/documents/save', opts),
  reload: () => post('/api/documents/reload', { discard: true }),
  close: (discard = false) => post('/api/documents/close', { discard }),

  children: (h) => get(`/api/objects/${h}/children`),
  object: (h) => get(`/api/objects/${h}`),
  commands: (context, subject) => {
    const parts = [];
    if (context != null) parts.push(`context=${context}`);
    if (subject != null) parts.push(`subject=${subject}`);
    return get(`/api/commands${parts.length ? `?${parts.join('&')}` : ''}`);
  },
  search: (text, limit = 1000) => get(`/api/search?q=${q(text)}&limit=${limit}`),

  // extra carries the fields of a font ({font: {height, weight, italic, charset}}).
  setValue: (h, name, value, extra = {}) => call('PUT', `/api/objects/${h}/values`, name == null ? { value, ...extra } : { name, value, ...extra }),
  addChild: (h, name) => post(`/api/objects/${h}/children`, { name }),
  addAttribute: (h, name, value) => post(`/api/objects/${h}/attributes`, { name, value }),
  rename: (h, name) => post(`/api/objects/${h}/rename`, { name }),
  remove: (h) => call('DELETE', `/api/objects/${h}`),
  move: (h, target, copy) => post(`/api/objects/${h}/move`, { target, copy }),
  canMove: (h, target, copy) => post(`/api/objects/${h}/move`, { target, copy, check: true }),
  copy: (h) => post('/api/clipboard/copy', { handle: h }),
  cut: (h) => post('/api/clipboard/cut', { handle: h }),
  paste: (target) => post('/api/clipboard/paste', { target }),
  undo: () => post('/api/undo'),
  redo: () => post('/api/redo'),
  command: (id, selected) => post(`/api/commands/${id}`, selected == null ? {} : { selected }),
  check: (selected) => post('/api/check', selected == null ? {} : { selected }),

  drag: (target, body) => post('/api/drag', { target, ...body }),
  drop: (target, body) => post('/api/drop', { target, ...body }),

  pane: () => get('/api/pane'),
  paneSelect: (index, generation) => post('/api/pane/select', { index, generation }),
  paneOpen: (index, generation) => post('/api/pane/open', { index, generation }),
  paneDrag: (index, generation) => post('/api/pane/drag', { index, generation }),
  paneUp: () => post('/api/pane/up'),
  paneType: (filterIndex) => post('/api/pane/type', { filterIndex }),
  paneView: (view) => post('/api/pane/view', { view }),

  translation: () => get('/api/translation'),
  translationCell: (row, language, text) => call('PUT', '/api/translation/cells', { row, language, text }),
  translationLanguage: (language) => post('/api/translation/languages', { language }),
  translationSave: (path) => post('/api/translation/save', path ? { path } : {}),
  translationClose: (discard = false) => post('/api/translation/close', { discard }),
};

// The server's event stream; the browser reconnects by itself after a dropped connection.
export function events(handlers, onState) {
  const source = new EventSource('/api/events');
  const names = ['hello', 'document', 'messages', 'messagebox', 'beep', 'help', 'pane', 'translation', 'shutdown'];
  for (const name of names) {
    source.addEventListener(name, (ev) => {
      let data = {};
      try {
        data = JSON.parse(ev.data || '{}');
      } catch {
        return;
      }
      handlers[name]?.(data);
    });
  }
  source.onopen = () => onState?.(true);
  source.onerror = () => onState?.(false);
  return source;
}
