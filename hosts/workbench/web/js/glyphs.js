// Pictures of the host's own toolbar buttons, drawn in one stroke style at 16 by 16.

const NS = 'http://www.w3.org/2000/svg';

function svg(markup) {
  return () => {
    const node = document.createElementNS(NS, 'svg');
    node.setAttribute('viewBox', '0 0 16 16');
    node.setAttribute('class', 'glyph');
    node.setAttribute('aria-hidden', 'true');
    node.innerHTML = markup;
    return node;
  };
}

const stroke = 'fill="none" stroke="#3b4452" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"';

export const glyphs = {
  new: svg(`<path d="M4 1.5h5.5L12.5 4.5V14.5H4z" ${stroke} fill="#fff"/><path d="M9.5 1.5v3h3" ${stroke}/>`),
  open: svg(`<path d="M1.5 13.5V3.5h4l1.5 1.5h6v2" ${stroke}/><path d="M1.5 13.5l2.5-6h11l-2.5 6z" fill="#f2c462" stroke="#9a6e12" stroke-width="1.1" stroke-linejoin="round"/>`),
  save: svg(`<path d="M2.5 2.5h9l2 2v9h-11z" ${stroke} fill="#dfe7f3"/><path d="M5 2.5v4h5v-4M5 13.5v-4h6v4" ${stroke}/>`),
  undo: svg(`<path d="M5.5 4L2.5 7l3 3" ${stroke}/><path d="M2.8 7H10a3.5 3.5 0 010 7H7" ${stroke}/>`),
  redo: svg(`<path d="M10.5 4l3 3-3 3" ${stroke}/><path d="M13.2 7H6a3.5 3.5 0 000 7h3" ${stroke}/>`),
  cut: svg(`<circle cx="4.5" cy="12" r="2" ${stroke}/><circle cx="11.5" cy="12" r="2" ${stroke}/><path d="M5.8 10.5L11 2M10.2 10.5L5 2" ${stroke}/>`),
  copy: svg(`<rect x="5.5" y="5.5" width="8" height="9" rx="1" ${stroke} fill="#fff"/><path d="M3.5 11V2.5h7" ${stroke}/>`),
  paste: svg(`<rect x="3" y="3" width="10" height="11.5" rx="1" ${stroke} fill="#f2e2b8"/><rect x="5.5" y="1.5" width="5" height="3" rx="1" ${stroke} fill="#fff"/>`),
  delete: svg(`<path d="M4 4.5l8 8M12 4.5l-8 8" fill="none" stroke="#c62828" stroke-width="1.8" stroke-linecap="round"/>`),
  rename: svg(`<path d="M2 13.5h12" ${stroke}/><path d="M10 2.5l2.5 2.5-6 6H4v-2.5z" ${stroke} fill="#fff1c2"/>`),
  newObject: svg(`<rect x="1.5" y="3.5" width="9" height="8" rx="1.5" ${stroke} fill="#eef1f5"/><path d="M12.5 8.5v6M9.5 11.5h6" fill="none" stroke="#1b7f3b" stroke-width="1.6" stroke-linecap="round"/>`),
  6001: svg(`<path d="M2.5 8.5l3.5 3.5 7.5-8" fill="none" stroke="#1b7f3b" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>`),
  6005: svg(`<rect x="1.5" y="2.5" width="13" height="11" rx="1" ${stroke} fill="#fff"/><path d="M1.5 6h13M6 2.5v11" ${stroke}/>`),
  help: svg(`<circle cx="8" cy="8" r="6.5" ${stroke} fill="#dbe8fd"/><path d="M6 6.3a2 2 0 113 1.7c-.7.4-1 .8-1 1.6" ${stroke}/><circle cx="8" cy="11.8" r=".5" fill="#3b4452"/>`),
  reload: svg(`<path d="M13 8a5 5 0 11-1.5-3.6" ${stroke}/><path d="M12 1.8v3h-3" ${stroke}/>`),
};
