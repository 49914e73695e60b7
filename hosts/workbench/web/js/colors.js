// Colour values as the items keep them: a signed 32-bit number that is either a system colour
// (its number in the high byte, the low 24 bits zero) or red, green and blue in the low three
// bytes (red lowest).

// The platform's system colours by number, with the colour each shows on a default desktop.
export const systemColors = [
  [0, 'Scroll bar', '#c8c8c8'],
  [1, 'Desktop', '#000000'],
  [2, 'Active title bar', '#99b4d1'],
  [3, 'Inactive title bar', '#bfcddb'],
  [4, 'Menu', '#f0f0f0'],
  [5, 'Window', '#ffffff'],
  [6, 'Window frame', '#646464'],
  [7, 'Menu text', '#000000'],
  [8, 'Window text', '#000000'],
  [9, 'Title bar text', '#000000'],
  [10, 'Active border', '#b4b4b4'],
  [11, 'Inactive border', '#f4f7fc'],
  [12, 'Application background', '#ababab'],
  [13, 'Highlight', '#0078d7'],
  [14, 'Highlighted text', '#ffffff'],
  [15, 'Button face', '#f0f0f0'],
  [16, 'Button shadow', '#a0a0a0'],
  [17, 'Grey text', '#6d6d6d'],
  [18, 'Button text', '#000000'],
  [19, 'Inactive title bar text', '#000000'],
  [20, 'Button highlight', '#ffffff'],
  [21, '3D dark shadow', '#696969'],
  [22, '3D light', '#e3e3e3'],
  [23, 'Tool tip text', '#000000'],
  [24, 'Tool tip background', '#ffffe1'],
  [26, 'Hot-tracked item', '#0066cc'],
  [27, 'Active title gradient', '#b9d1ea'],
  [28, 'Inactive title gradient', '#d7e4f2'],
  [29, 'Menu highlight', '#3399ff'],
  [30, 'Menu bar', '#f0f0f0'],
];

const germanNames = {
  0: 'Bildlaufleiste', 1: 'Desktop', 2: 'Aktive Titelleiste', 3: 'Inaktive Titelleiste', 4: 'Menü',
  5: 'Fenster', 6: 'Fensterrahmen', 7: 'Menütext', 8: 'Fenstertext', 9: 'Titelleistentext',
  10: 'Aktiver Rahmen', 11: 'Inaktiver Rahmen', 12: 'Anwendungshintergrund', 13: 'Markierung',
  14: 'Markierter Text', 15: 'Schaltfläche', 16: 'Schaltflächenschatten', 17: 'Grauer Text',
  18: 'Schaltflächentext', 19: 'Text inaktiver Titelleiste', 20: 'Schaltflächenlicht',
  21: '3D-Schatten dunkel', 22: '3D-Licht', 23: 'QuickInfo-Text', 24: 'QuickInfo-Hintergrund',
  26: 'Hervorgehobenes Element', 27: 'Verlauf aktive Titelleiste', 28: 'Verlauf inaktive Titelleiste',
  29: 'Menümarkierung', 30: 'Menüleiste',
};

export function systemColorName(index, lang) {
  if (lang === 'de' && germanNames[index]) return germanNames[index];
  return systemColors.find((c) => c[0] === index)?.[1] ?? `#${index}`;
}

// {system: n} or {r, g, b} from the stored text; unreadable text reads as black.
export function decodeColor(text) {
  const v = Number.parseInt(String(text ?? '').trim(), 10);
  if (!Number.isFinite(v)) return { r: 0, g: 0, b: 0 };
  const u = v >>> 0;
  const high = u >>> 24;
  if (high !== 0 && (u & 0xffffff) === 0) return { system: high };
  return { r: u & 0xff, g: (u >>> 8) & 0xff, b: (u >>> 16) & 0xff };
}

export function encodeColor(c) {
  if (c.system != null) return String((c.system << 24) | 0);
  return String(((c.b & 0xff) << 16) | ((c.g & 0xff) << 8) | (c.r & 0xff));
}

const hex2 = (n) => n.toString(16).padStart(2, '0');

export function cssColor(c) {
  if (c.system != null) return systemColors.find((s) => s[0] === c.system)?.[2] ?? '#808080';
  return `#${hex2(c.r)}${hex2(c.g)}${hex2(c.b)}`;
}

export function describeColor(c, lang) {
  if (c.system != null) return systemColorName(c.system, lang);
  return `${c.r}, ${c.g}, ${c.b}`;
}
