// Writes a large navigation for the benchmark: one top-level node (only the first may have
// children) holding groups of 1,000 nodes each, every node made from the text navdov writes for
// a leaf node, so the file is exactly what the plug-in reads and writes.

const fs = require('node:fs');
const path = require('node:path');
const { navdov } = require('../tests/workbench');

// The Box element of the leaf node named name in a file navdov wrote.
function leafBox(text, name) {
  const start = text.indexOf(`<Box type="Node" name="${name}"`);
  if (start < 0) throw new Error(`no node ${name} in the template`);
  let depth = 0;
  const re = /<Box\b[^>]*?(\/?)>|<\/Box>/g;
  re.lastIndex = start;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0].startsWith('</')) depth--;
    else if (!m[1]) depth++;
    if (depth === 0) return text.slice(start, re.lastIndex);
  }
  throw new Error('unterminated node');
}

// Makes dir/big.xml with `nodes` leaf nodes in groups of 1,000 and returns its path.
function writeBigNavigation(dir, nodes) {
  const made = navdov(dir, ['new', 'template.xml', '--screens', 'Screens', '--force']);
  if (made.status !== 0) throw new Error(made.stderr);
  const text = fs.readFileSync(path.join(dir, 'template.xml'), 'utf8');
  const leaf = leafBox(text, 'Boiler1');
  const node = (name, children) =>
    leaf
      .replace('name="Boiler1"', `name="${name}"`)
      .replace('<Cab name="Children">\r\n</Cab>', `<Cab name="Children">\r\n${children}</Cab>`) + '\r\n';
  const head = text.slice(0, text.indexOf('<Box type="Node"'));
  const tail = text.slice(text.lastIndexOf('</Config>'));
  const groups = [];
  for (let g = 0; g < Math.max(1, Math.round(nodes / 1000)); g++) {
    const children = [];
    for (let c = 0; c < 1000; c++) children.push(node(`Area${g}_${c}`, ''));
    groups.push(node(`Group${g}`, children.join('')));
  }
  const parts = [head, node('Plant', groups.join('')), tail];
  const file = path.join(dir, 'big.xml');
  fs.writeFileSync(file, parts.join(''));
  return file;
}

module.exports = { writeBigNavigation };
