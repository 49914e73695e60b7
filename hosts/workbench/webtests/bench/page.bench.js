// Opening a large navigation to a painted tree, expanding a node of 1,000 children and scrolling
// through them, timed by the page's own marks; run for 10,000 and 100,000 nodes.

const fs = require('node:fs');
const path = require('node:path');
const { test, navdov } = require('../tests/workbench');
const { writeBigNavigation } = require('./bignav');

const sizes = (process.env.BENCH_SIZES || '10000,100000').split(',').map(Number);
const rounds = Number(process.env.BENCH_ROUNDS || 3);
const results = {};

// The time between two of the page's marks, the last of each name.
const between = (app, from, to) =>
  app.evaluate(([a, b]) => {
    const last = (n) => performance.getEntriesByName(n).pop()?.startTime;
    return last(b) - last(a);
  }, [from, to]);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const nodes of sizes) {
  test(`${nodes} nodes`, async ({ app, project }) => {
    writeBigNavigation(project, nodes);
    const check = navdov(project, ['validate', 'big.xml']);
    test.expect(check.status).toBe(0);
    const open = [];
    const expand = [];
    const scroll = [];
    const worst = [];
    for (let r = 0; r < rounds; r++) {
      await app.evaluate(() => performance.clearMarks());
      await app.locator('#menubar .menu-title').first().click();
      await app.locator('.menu [data-command="open"]').click();
      await app.getByRole('dialog').locator('.entry', { hasText: 'big.xml' }).dblclick();
      await app.getByRole('treeitem', { name: 'Plant', exact: true }).waitFor();
      await app.waitForFunction(() => performance.getEntriesByName('open-painted').length > 0);
      open.push(await between(app, 'open-start', 'open-painted'));
      await app.getByRole('treeitem', { name: 'Plant', exact: true }).locator('.tw').click();
      await app.getByRole('treeitem', { name: 'Child nodes', exact: true }).first().locator('.tw').click();
      const group = app.getByRole('treeitem', { name: 'Group0', exact: true });
      await group.waitFor();
      await group.locator('.tw').click();
      const list = app.getByRole('treeitem', { name: 'Child nodes', exact: true }).nth(1);
      await list.waitFor();
      // The expand alone: the selection of Group0 has been answered.
      await app.locator('#props .props-caption', { hasText: 'Group0' }).waitFor();
      await app.evaluate(() => performance.clearMarks('tree-expand-painted'));
      await list.locator('.tw').click();
      await app.waitForFunction(() => performance.getEntriesByName('tree-expand-painted').length > 0);
      expand.push(await between(app, 'tree-expand-start', 'tree-expand-painted'));
      const s = await app.evaluate(
        () =>
          new Promise((done) => {
            const tree = document.getElementById('tree');
            const frames = [];
            let last = performance.now();
            const start = last;
            const step = () => {
              const now = performance.now();
              frames.push(now - last);
              last = now;
              if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1) {
                done({ total: now - start, worst: Math.max(...frames.slice(1)) });
                return;
              }
              tree.scrollTop += tree.clientHeight;
              requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          }),
      );
      scroll.push(s.total);
      worst.push(s.worst);
    }
    results[nodes] = {
      openMs: median(open),
      expand1000Ms: median(expand),
      scrollAllMs: median(scroll),
      worstFrameMs: median(worst),
      rows: await app.evaluate(() => document.querySelectorAll('#tree .row:not([hidden])').length),
    };
    console.log(`${nodes} nodes: ${JSON.stringify(results[nodes])}`);
  });
}

test.afterAll(() => {
  fs.writeFileSync(path.join(__dirname, '..', 'bench-results.json'), `${JSON.stringify(results, null, 2)}\n`);
});
