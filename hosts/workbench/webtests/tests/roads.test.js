// The roads a project engineer takes through the workbench, in Chromium against the real server.

const fs = require('node:fs');
const path = require('node:path');
const { test, expect, navdov } = require('./workbench');

const shots = path.join(__dirname, '..', 'screenshots');

const item = (app, name) => app.getByRole('treeitem', { name, exact: true });
const selected = (app) => app.locator('#tree .row[aria-selected="true"]');
const gridRow = (app, name) => app.locator(`#props tr[data-name="${name}"]`);
const menu = (app, title, command) => app.locator('#menubar .menu-title', { hasText: title }).click().then(() => app.locator('.menu [role^="menuitem"]', { hasText: command }).first().click());

// Opens nav.xml of the project through File > Open.
async function openNav(app) {
  await app.locator('#menubar .menu-title').first().click();
  await app.locator('.menu [data-command="open"]').click();
  const dialog = app.getByRole('dialog');
  await dialog.locator('.entry', { hasText: 'nav.xml' }).dblclick();
  await expect(dialog).toHaveCount(0);
  await expect(item(app, 'Overview')).toBeVisible();
}

// Types a value into an attribute's text field of the grid; the document is then modified.
async function typeValue(app, attribute, value) {
  const input = gridRow(app, attribute).locator('input');
  await input.fill(value);
  await input.press('Enter');
  await expect(app.locator('#status-doc')).toContainText(/modified/);
}

async function select(app, name) {
  await item(app, name).click();
  await expect(selected(app)).toHaveText(name);
  await expect(app.locator('#props .props-caption')).toContainText(name);
}

// Moves a held mouse over a target until the page shows the drop effect the server gave.
async function hoverUntil(app, target, cls) {
  const box = await target.boundingBox();
  let dx = 0;
  await expect(async () => {
    dx = (dx + 3) % 30;
    await app.mouse.move(box.x + 40 + dx, box.y + box.height / 2, { steps: 2 });
    await expect(target).toHaveClass(cls, { timeout: 300 });
  }).toPass({ timeout: 8_000 });
}

test('the bundled example opens and shows its tree with the plug-in\'s icons and names', async ({ app }) => {
  await openNav(app);
  for (const name of ['Navigation Configuration', 'Overview', 'Trends', 'Warnings']) await expect(item(app, name)).toBeVisible();
  const icon = item(app, 'Overview').locator('.ico');
  await expect(icon).toHaveAttribute('style', /background-image/);
  await item(app, 'Overview').locator('.tw').click();
  const children = item(app, 'Child nodes');
  await expect(children).toBeVisible();
  await children.locator('.tw').click();
  // The screens' subfolder Boilers is a node of its own that holds them.
  const boilers = item(app, 'Boilers');
  await expect(boilers).toBeVisible();
  await boilers.locator('.tw').click();
  await item(app, 'Child nodes').nth(1).locator('.tw').click();
  await expect(item(app, 'Boiler1')).toBeVisible();
  await select(app, 'Boiler1');
  await expect(gridRow(app, 'ScreenName').locator('input')).toHaveValue(/Boiler1\.scr$/);
  await menu(app, 'Tools', 'Check');
  await expect(app.locator('#messages tr.msg')).toContainText('found no problems');
  await app.getByRole('tree').focus();
  fs.mkdirSync(shots, { recursive: true });
  await app.screenshot({ path: path.join(shots, 'main-view.png') });
});

test('a new navigation is made from the plug-in\'s template and saved where the user named it', async ({ app, project }) => {
  await app.keyboard.press('Control+n');
  const chooser = app.locator('.backdrop [role="dialog"]');
  await expect(chooser).toBeVisible();
  await chooser.getByRole('textbox', { name: 'File name in the project folder' }).fill('fresh.xml');
  await chooser.getByRole('button', { name: 'Save' }).click();
  await expect(item(app, 'Navigation Configuration')).toBeVisible();
  await expect(app.locator('#status-doc')).toContainText('fresh.xml');
  expect(fs.existsSync(path.join(project, 'fresh.xml'))).toBe(false);
  await app.getByRole('tree').focus();
  await app.keyboard.press('Control+s');
  await expect.poll(() => fs.existsSync(path.join(project, 'fresh.xml'))).toBe(true);
  await expect(app.locator('#status-doc')).not.toContainText(/modified/);
  expect(navdov(project, ['tree', 'fresh.xml']).status).not.toBe(2);
});

test('a screen dragged from the pane onto the root becomes a new selected node with its icon and path', async ({ app }) => {
  await openNav(app);
  const screen = app.locator('#pane .entry', { hasText: 'Trends.scr' });
  await expect(screen).toBeVisible();
  await expect(item(app, 'Trends')).toHaveCount(1);
  await screen.hover();
  await app.mouse.down();
  const root = item(app, 'Navigation Configuration');
  await hoverUntil(app, root, /drop-link/);
  await app.mouse.up();
  await expect(item(app, 'Trends')).toHaveCount(2);
  await expect(selected(app)).toHaveText('Trends');
  await expect(selected(app).locator('.ico')).toHaveAttribute('style', /background-image/);
  await expect(gridRow(app, 'ScreenName').locator('input')).toHaveValue(/Screens[\\/]Trends\.scr$/);

  // Onto the "Screen file" row of the grid: the screen of the selected node changes.
  await app.locator('#pane .entry', { hasText: 'Warnings.scr' }).hover();
  await app.mouse.down();
  await hoverUntil(app, gridRow(app, 'ScreenName'), /drop-link/);
  await app.mouse.up();
  await expect(gridRow(app, 'ScreenName').locator('input')).toHaveValue(/Screens[\\/]Warnings\.scr$/);
  await expect(item(app, 'Trends')).toHaveCount(2);
});

test('a drop the plug-in refuses changes nothing and flashes the frame', async ({ app }) => {
  await openNav(app);
  await select(app, 'Warnings');
  await gridRow(app, 'ActionType').locator('select').selectOption('NoAction');
  await expect(gridRow(app, 'ScreenName')).toHaveCount(0);
  const before = await app.evaluate(async () => (await (await fetch('/api/document')).json()).revision);
  const flashes = app.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = new MutationObserver(() => document.getElementById('app').classList.contains('beep') && resolve(true));
        seen.observe(document.getElementById('app'), { attributes: true });
        setTimeout(() => resolve(false), 8000);
      }),
  );
  await app.locator('#pane .entry', { hasText: 'Trends.scr' }).hover();
  await app.mouse.down();
  const target = item(app, 'Warnings');
  await hoverUntil(app, target, /drop-link/);
  await app.mouse.up();
  expect(await flashes).toBe(true);
  await expect(app.locator('#status-text')).toHaveText('The drop was refused.');
  expect(await app.evaluate(async () => (await (await fetch('/api/document')).json()).revision)).toBe(before);
});

test('a node dragged within the tree moves, with Ctrl it is copied', async ({ app }) => {
  await openNav(app);
  await item(app, 'Overview').locator('.tw').click();
  const list = item(app, 'Child nodes');
  await expect(list).toBeVisible();
  await item(app, 'Warnings').hover();
  await app.mouse.down();
  await hoverUntil(app, list, /drop-move/);
  await app.mouse.up();
  await expect(selected(app)).toHaveText('Warnings');
  await expect(selected(app)).toHaveAttribute('aria-level', '4');
  await expect(item(app, 'Warnings')).toHaveCount(1);
  await item(app, 'Trends').hover();
  await app.keyboard.down('Control');
  await app.mouse.down();
  await hoverUntil(app, list, /drop-move/);
  await app.mouse.up();
  await app.keyboard.up('Control');
  await expect(item(app, 'Trends')).toHaveCount(2);
});

test('the search box finds objects not loaded yet, by name or screen path, and walks through them', async ({ app }) => {
  await openNav(app);
  await expect(item(app, 'Boiler1')).toHaveCount(0);
  await app.keyboard.press('Control+f');
  const box = app.getByRole('searchbox', { name: 'Find objects' });
  await expect(box).toBeFocused();
  await box.fill('boiler');
  await box.press('Enter');
  // The folder's node Boilers, then the two screens it holds, in the tree's order.
  await expect(app.locator('#search-count')).toHaveText('1 of 3');
  await expect(selected(app)).toHaveText('Boilers');
  await box.press('Enter');
  await expect(selected(app)).toHaveText('Boiler1');
  await box.press('Enter');
  await expect(selected(app)).toHaveText('Boiler2');
  await box.press('Enter');
  await expect(selected(app)).toHaveText('Boilers');
  await box.press('Shift+Enter');
  await expect(selected(app)).toHaveText('Boiler2');
  await box.fill('turbines/');
  await box.press('Enter');
  await expect(app.locator('#search-count')).toHaveText('1 of 1');
  await expect(selected(app)).toHaveText('Turbine1');
  await box.fill('nothing like it');
  await box.press('Enter');
  await expect(app.locator('#search-count')).toHaveText('no hits');
});

test('the context menu and the toolbar are enabled exactly as the server says for the selection', async ({ app }) => {
  await openNav(app);
  const names = { delete: 'Delete', rename: 'Rename', copy: 'Copy', cut: 'Cut', paste: 'Paste', newObject: 'New object' };
  for (const name of ['Navigation Configuration', 'Overview', 'Child nodes']) {
    if (name === 'Child nodes') await item(app, 'Overview').locator('.tw').click();
    await item(app, name).click({ button: 'right' });
    const menu = app.getByRole('menu');
    await expect(menu).toBeVisible();
    const handle = Number((await item(app, name).getAttribute('id')).slice(3));
    const enabled = await app.evaluate(async (h) => (await (await fetch(`/api/commands?context=${h}`)).json()).enabled, handle);
    for (const [key, label] of Object.entries(names)) {
      const entry = menu.getByRole('menuitem', { name: label, exact: true });
      if (enabled[key]) await expect(entry, `${label} on ${name}`).not.toHaveAttribute('aria-disabled', 'true');
      else await expect(entry, `${label} on ${name}`).toHaveAttribute('aria-disabled', 'true');
    }
    await expect(app.locator('#toolbar [data-action="delete"]')).toBeEnabled({ enabled: !!enabled.delete });
    await app.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
  }
});

test('what a node\'s action does not use is hidden until asked for', async ({ app }) => {
  await openNav(app);
  await select(app, 'Overview');
  await item(app, 'Overview').locator('.tw').click();
  await expect(gridRow(app, 'EntryPointName')).toHaveCount(0);
  await expect(item(app, 'Script arguments')).toHaveCount(0);
  await app.getByRole('checkbox', { name: 'Hidden attributes' }).check();
  await expect(gridRow(app, 'EntryPointName')).toHaveClass(/hidden-attr/);
  await expect(item(app, 'Script arguments')).toBeVisible();
  await app.getByRole('checkbox', { name: 'Hidden attributes' }).uncheck();
  await expect(gridRow(app, 'EntryPointName')).toHaveCount(0);
});

test('a title set in the grid reaches the saved file', async ({ app, project }) => {
  await openNav(app);
  await select(app, 'Overview');
  await typeValue(app, 'Title', 'Plant overview');
  await app.keyboard.press('Control+s');
  await expect(app.locator('#status-doc')).not.toContainText(/modified/);
  const shown = navdov(project, ['show', 'nav.xml', 'Overview']);
  expect(shown.stdout).toContain('Plant overview');
});

test('a file changed on disk since it was opened is not overwritten: the page asks, reload takes the disk\'s', async ({ app, project }) => {
  await openNav(app);
  await select(app, 'Trends');
  await typeValue(app, 'Title', 'From the page');
  expect(navdov(project, ['set', 'nav.xml', 'Trends', 'Title', 'From the disk']).status).toBe(0);
  await app.getByRole('tree').focus();
  await app.keyboard.press('Control+s');
  const ask = app.locator('.backdrop [role="dialog"]');
  await expect(ask).toContainText('changed on disk');
  await ask.getByRole('button', { name: 'Reload' }).click();
  await select(app, 'Trends');
  await expect(gridRow(app, 'Title').locator('input')).toHaveValue('From the disk');
  expect(navdov(project, ['show', 'nav.xml', 'Trends']).stdout).toContain('From the disk');
});

test('a node with children refused the script action: the plug-in\'s box, nothing changed', async ({ app }) => {
  await openNav(app);
  await select(app, 'Overview');
  const iconBefore = await item(app, 'Overview').locator('.ico').getAttribute('style');
  const action = gridRow(app, 'ActionType').locator('select');
  const before = await action.inputValue();
  await action.selectOption('Script');
  const box = app.getByRole('dialog');
  await expect(box).toContainText('cannot have child nodes');
  const pluginName = await app.evaluate(async () => (await (await fetch('/api/plugin')).json()).name);
  await expect(box.locator('.caption')).toHaveText(pluginName);
  await box.getByRole('button', { name: 'OK' }).click();
  await expect(app.locator('#props tr.refusal')).toContainText('cannot have child nodes');
  await expect(action).toHaveValue(before);
  await expect(item(app, 'Overview').locator('.ico')).toHaveAttribute('style', iconBefore);
  await expect(app.locator('#status-doc')).not.toContainText(/modified/);
});

test('the pickers of the grid: a screen file from the project folder, a system colour, an RGB colour', async ({ app }) => {
  await openNav(app);
  await select(app, 'Trends');
  await gridRow(app, 'ScreenName').locator('.more').click();
  const chooser = app.locator('.backdrop [role="dialog"]');
  await expect(chooser.locator('.entry', { hasText: 'Trends.scr' })).toBeVisible();
  await expect(chooser.locator('.entry', { hasText: 'README.txt' })).toHaveCount(0);
  await chooser.locator('.entry', { hasText: 'Boilers' }).dblclick();
  await chooser.locator('.entry', { hasText: 'Boiler2.scr' }).dblclick();
  await expect(chooser).toHaveCount(0);
  await expect(gridRow(app, 'ScreenName').locator('input')).toHaveValue('./Screens/Boilers/Boiler2.scr');

  await gridRow(app, 'BackgroundColor').locator('.more').click();
  const colours = app.locator('.backdrop [role="dialog"]');
  await colours.getByRole('option', { name: 'Window', exact: true }).click();
  await colours.getByRole('button', { name: 'OK' }).click();
  await expect(gridRow(app, 'BackgroundColor').locator('input')).toHaveValue('Window');
  const stored = () => app.evaluate(async (name) => {
    const doc = await (await fetch('/api/document')).json();
    const top = await (await fetch(`/api/objects/${doc.root}/children`)).json();
    const node = top.children.find((c) => c.name === 'Trends');
    return (await (await fetch(`/api/objects/${node.handle}`)).json()).attributes.find((a) => a.name === name).value;
  }, 'BackgroundColor');
  expect(await stored()).toBe(String(5 * 2 ** 24));

  await gridRow(app, 'BackgroundColor').locator('.more').click();
  await colours.getByRole('spinbutton', { name: 'Red' }).fill('255');
  await colours.getByRole('spinbutton', { name: 'Green' }).fill('128');
  await colours.getByRole('spinbutton', { name: 'Blue' }).fill('0');
  await colours.getByRole('button', { name: 'OK' }).click();
  await expect(gridRow(app, 'BackgroundColor').locator('input')).toHaveValue('255, 128, 0');
  expect(await stored()).toBe(String(255 + 128 * 256));

  await select(app, 'Navigation Configuration');
  await gridRow(app, 'Font').locator('.more').click();
  const font = app.locator('.backdrop [role="dialog"]');
  await font.getByRole('combobox', { name: 'Family' }).fill('Tahoma');
  await font.getByRole('spinbutton', { name: 'Size' }).fill('13');
  await font.getByRole('checkbox', { name: 'Bold' }).check();
  await font.getByRole('button', { name: 'OK' }).click();
  await expect(gridRow(app, 'Font').locator('input')).toHaveValue('Tahoma, 13 px, Bold');
  const shown = await app.evaluate(async () => {
    const doc = await (await fetch('/api/document')).json();
    return (await (await fetch(`/api/objects/${doc.root}`)).json()).attributes.find((a) => a.name === 'Font').font;
  });
  expect(shown).toMatchObject({ face: 'Tahoma', weight: '700' });
  expect(Math.abs(Number(shown.height))).toBe(13);
});

test('help opens the plug-in\'s help pages', async ({ app, context }) => {
  const opened = context.waitForEvent('page');
  await app.keyboard.press('F1');
  const help = await opened;
  await help.waitForLoadState();
  expect(help.url()).toContain('/help/');
  await expect(help.locator('body')).not.toBeEmpty();
});

test('undo and redo take an edit back and bring it again', async ({ app }) => {
  await openNav(app);
  await select(app, 'Trends');
  const title = gridRow(app, 'Title').locator('input');
  const before = await title.inputValue();
  await title.fill('Trend curves');
  await title.press('Enter');
  await expect(title).toHaveValue('Trend curves');
  await app.getByRole('tree').focus();
  await app.keyboard.press('Control+z');
  await expect(gridRow(app, 'Title').locator('input')).toHaveValue(before);
  await app.locator('#toolbar [data-action="redo"]').click();
  await expect(gridRow(app, 'Title').locator('input')).toHaveValue('Trend curves');
});

test('a removed node is gone after saving and opening again', async ({ app, project }) => {
  await openNav(app);
  await select(app, 'Warnings');
  await app.keyboard.press('Delete');
  await expect(item(app, 'Warnings')).toHaveCount(0);
  await app.keyboard.press('Control+s');
  await expect(app.locator('#status-doc')).not.toContainText(/modified/);
  await openNav(app);
  await expect(item(app, 'Trends')).toBeVisible();
  await expect(item(app, 'Warnings')).toHaveCount(0);
  expect(navdov(project, ['tree', 'nav.xml']).stdout).not.toContain('Warnings');
});

test('a validation message leads to the node it names', async ({ app }) => {
  await openNav(app);
  await select(app, 'Overview');
  await gridRow(app, 'ScreenName').locator('input').fill('');
  await gridRow(app, 'ScreenName').locator('input').press('Enter');
  await select(app, 'Warnings');
  await menu(app, 'Tools', 'Check');
  const message = app.locator('#messages tr.msg.linked', { hasText: 'Overview' }).first();
  await expect(message).toBeVisible();
  await message.click();
  await expect(selected(app)).toHaveText('Overview');
});

test('a strict check finds what the plug-in\'s check passes, and each finding leads to its object', async ({ app, project }) => {
  // A yes/no value in capitals, a colour by name on Boiler1, and a translation file that has
  // only Overview's text in German.
  const file = path.join(project, 'nav.xml');
  let xml = fs.readFileSync(file, 'utf8');
  xml = xml.replace('name="ButtonIcons" value="false"', 'name="ButtonIcons" value="TRUE"');
  const boiler1 = xml.indexOf('name="Boiler1"');
  expect(boiler1).toBeGreaterThan(0);
  xml = xml.slice(0, boiler1) + xml.slice(boiler1).replace(/name="BackgroundColor" value="\d+"/, 'name="BackgroundColor" value="red"');
  xml = xml.replace(/name="TranslationFile" value=""/, 'name="TranslationFile" value="nav.csv"');
  fs.writeFileSync(file, xml);
  fs.writeFileSync(path.join(project, 'nav.csv'), 'source,de\r\nOverview,Übersicht\r\n');

  await openNav(app);
  await menu(app, 'Tools', 'Check strictly');
  const list = app.locator('#messages');
  await expect(list.locator('tr.msg', { hasText: 'found no problems' })).toHaveCount(1);
  await expect(list.locator('tr.msg.linked', { hasText: '"TRUE" of ButtonIcons' })).toBeVisible();
  const colour = list.locator('tr.msg.linked', { hasText: '"red" of BackgroundColor' });
  await expect(colour).toHaveCount(1);
  await expect(colour.locator('.src')).toContainText('Strict check');
  await expect(list.locator('tr.msg', { hasText: 'No translation (de) for "Overview"' })).toHaveCount(0);

  // Boiler1 is not loaded in the tree yet: the finding opens the way to it and marks the row.
  await expect(item(app, 'Boiler1')).toHaveCount(0);
  await colour.click();
  await expect(selected(app)).toHaveText('Boiler1');
  await expect(gridRow(app, 'BackgroundColor')).toHaveClass(/marked/);
  await expect(app.locator('#props tr.marked')).toHaveCount(1);
  const shot = path.join(shots, 'strict-check.png');
  fs.mkdirSync(shots, { recursive: true });
  await app.screenshot({ path: shot });

  // An untranslated text leads to the node that shows it.
  await list.locator('tr.msg.linked', { hasText: 'No translation (de) for "Turbine1"' }).click();
  await expect(selected(app)).toHaveText('Turbine1');
  await expect(app.locator('#props tr.marked')).toHaveCount(0);
  // The event stream's report of the same check added nothing twice.
  await expect(list.locator('tr.msg', { hasText: 'found no problems' })).toHaveCount(1);
});

test('the pane browses folders, file types and views, and files stay draggable', async ({ app, server }) => {
  const pane = app.locator('#pane');
  await expect(pane.locator('.entry', { hasText: 'Overview.scr' })).toBeVisible();
  await expect(pane.locator('.entry', { hasText: 'README.txt' })).toHaveCount(0);
  await pane.locator('.entry', { hasText: 'Boilers' }).dblclick();
  await expect(pane.locator('.entry', { hasText: 'Boiler1.scr' })).toBeVisible();
  await expect(pane.locator('.pane-path')).toContainText('Boilers');
  await pane.getByRole('button', { name: 'Up one folder' }).click();
  await expect(pane.locator('.entry', { hasText: 'Overview.scr' })).toBeVisible();
  await pane.getByRole('combobox', { name: 'File type' }).selectOption({ index: 1 });
  await expect(pane.locator('.entry', { hasText: 'README.txt' })).toBeVisible();
  await pane.getByRole('button', { name: 'List' }).click();
  await expect(pane.locator('.pane-list')).not.toHaveClass(/thumbs/);
  await pane.getByRole('button', { name: 'Thumbnails' }).click();
  await expect(pane.locator('.pane-list')).toHaveClass(/thumbs/);
  await expect(pane.locator('.entry', { hasText: 'Trends.scr' }).locator('img')).toHaveJSProperty('complete', true);
  await expect(pane.locator('.entry', { hasText: 'Trends.scr' })).toHaveAttribute('draggable', 'true');

  // From the keyboard, Enter on a screen drops it on the object selected in the tree.
  await openNav(app);
  await item(app, 'Navigation Configuration').click();
  const list = pane.getByRole('listbox');
  await list.focus();
  // Each selection is announced back and the page asks for the pane again; those answers may come
  // in any order, and an older one must not take the keys' choice back. They are held here and
  // given back newest first.
  const held = [];
  let holding = true;
  await app.route('**/api/pane', async (route) => {
    const response = await route.fetch();
    if (holding) await new Promise((resolve) => held.push(resolve));
    await route.fulfill({ response });
  });
  let presses = 0;
  for (; presses < 12 && !(await pane.locator('.entry[aria-selected="true"]', { hasText: 'Warnings.scr' }).count()); presses++) await app.keyboard.press('ArrowDown');
  expect(presses).toBeGreaterThan(1);
  await expect.poll(() => held.length, { timeout: 5000 }).toBeGreaterThanOrEqual(presses);
  holding = false;
  for (const release of held.reverse()) release();
  await app.unroute('**/api/pane', { behavior: 'wait' });
  await app.waitForTimeout(300);
  expect(await pane.locator('.entry[aria-selected="true"]').textContent()).toContain('Warnings');
  await app.keyboard.press('Enter');
  await expect(item(app, 'Warnings')).toHaveCount(2);
  await expect(selected(app)).toHaveText('Warnings');

  // Another client changes the browser: the page follows through the event stream.
  const other = await fetch(`${server.origin}/api/pane/view`, {
    method: 'POST',
    headers: { 'X-Navdov-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ view: 'list' }),
  });
  expect(other.status).toBe(200);
  await expect(pane.locator('.pane-list')).not.toHaveClass(/thumbs/);
});

test.describe('in German', () => {
  test.use({ lang: 'de' });

  test('the page follows the plug-in\'s language', async ({ app }) => {
    await expect(app.locator('#menubar .menu-title').first()).toHaveText('Datei');
    await openNav(app);
    await expect(item(app, 'Navigationskonfiguration')).toBeVisible();
    await expect(app.locator('#props-title')).toHaveText('Eigenschaften');
  });
});

test('the page\'s language can be switched, and the choice is kept', async ({ app }) => {
  await menu(app, 'View', 'Deutsch');
  await expect(app.locator('#menubar .menu-title').first()).toHaveText('Datei');
  await expect(app.locator('#props-title')).toHaveText('Eigenschaften');
  await expect(app.locator('#status-lang')).toHaveText('DE');
  await app.reload();
  await app.locator('#app:not([aria-busy])').waitFor();
  await expect(app.locator('#menubar .menu-title').first()).toHaveText('Datei');
  await menu(app, 'Ansicht', 'English');
  await expect(app.locator('#menubar .menu-title').first()).toHaveText('File');
});

test('the translation editor saves a German text that navdov then finds in the file', async ({ app, project }) => {
  await openNav(app);
  await select(app, 'Navigation Configuration');
  await typeValue(app, 'TranslationFile', './nav.csv');
  await menu(app, 'Tools', 'Update translation file');
  await expect(app.locator('#status-text')).toContainText('nav.csv');
  expect(fs.existsSync(path.join(project, 'nav.csv'))).toBe(true);
  await menu(app, 'Tools', 'Edit translation file');
  const editor = app.locator('#translation-editor');
  await expect(editor).toBeVisible();
  if ((await editor.locator('th', { hasText: /^de$/ }).count()) === 0) {
    await editor.getByRole('button', { name: 'Add language' }).click();
    const prompt = app.locator('.backdrop [role="dialog"]');
    await prompt.locator('input').fill('de');
    await prompt.getByRole('button', { name: 'OK' }).click();
    await expect(editor.locator('th', { hasText: /^de$/ })).toBeVisible();
  }
  const cell = editor.getByRole('textbox', { name: 'Overview – de', exact: true });
  await cell.fill('Übersicht der Anlage');
  await cell.press('Enter');
  await expect(editor.locator('.state')).toHaveText(/modified/);
  fs.mkdirSync(shots, { recursive: true });
  await app.screenshot({ path: path.join(shots, 'translation-editor.png') });
  await editor.getByRole('button', { name: 'Close' }).last().click();
  const ask = app.locator('.backdrop [role="dialog"]');
  await expect(ask).toContainText('unsaved changes');
  await ask.getByRole('button', { name: 'Save' }).click();
  await expect(editor).toHaveCount(0);
  await app.keyboard.press('Control+s');
  await expect(app.locator('#status-doc')).not.toContainText(/modified/);
  const again = navdov(project, ['translate', 'nav.xml']);
  expect(again.status).toBe(0);
  expect(fs.readFileSync(path.join(project, 'nav.csv'), 'utf8')).toContain('Übersicht der Anlage');
});

test('keyboard only: create, rename and delete a node', async ({ app }) => {
  await expect(app.getByRole('tree')).toBeVisible();
  await app.keyboard.press('Control+o');
  const dialog = app.getByRole('dialog');
  await expect(dialog).toBeVisible();
  for (let i = 0; i < 20 && !(await dialog.locator('.entry[aria-selected="true"]', { hasText: 'nav.xml' }).count()); i++) await app.keyboard.press('ArrowDown');
  await app.keyboard.press('Enter');
  await expect(item(app, 'Overview')).toBeVisible();
  for (let i = 0; i < 12 && !(await app.evaluate(() => document.activeElement?.id === 'tree')); i++) await app.keyboard.press('Tab');
  await expect(app.getByRole('tree')).toBeFocused();
  await app.keyboard.press('Home');
  await expect(selected(app)).toHaveText('Navigation Configuration');
  await app.keyboard.press('Insert');
  await expect(app.getByRole('dialog').locator('input')).toBeFocused();
  await app.keyboard.type('Keyed');
  await app.keyboard.press('Enter');
  await expect(selected(app)).toHaveText('Keyed');
  await expect(app.getByRole('tree')).toBeFocused();
  await app.keyboard.press('F2');
  await expect(app.locator('#tree input.rename')).toBeFocused();
  await app.keyboard.press('Control+a');
  await app.keyboard.type('Keyed again');
  await app.keyboard.press('Enter');
  await expect(selected(app)).toHaveText('Keyed again');
  await expect(app.locator('#tree input.rename')).toHaveCount(0);
  await expect(app.getByRole('tree')).toBeFocused();
  await app.keyboard.press('Delete');
  await expect(item(app, 'Keyed again')).toHaveCount(0);
  await expect(app.getByRole('grid').first()).toBeVisible();
});
