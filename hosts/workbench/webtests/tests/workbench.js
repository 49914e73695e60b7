// Starts the real `navdov serve` for each test: a copy of the example project in a temporary
// folder, a free port, the server ended by its process id when the test is over.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const base = require('@playwright/test');

const repo = path.resolve(__dirname, '..', '..', '..', '..');

function buildDir() {
  const dir = process.env.NAVDOV_BUILD || 'build/release';
  return path.isAbsolute(dir) ? dir : path.join(repo, dir);
}

function navdovPath() {
  const exe = path.join(buildDir(), 'bin', 'navdov');
  if (!fs.existsSync(exe)) throw new Error(`${exe} does not exist: build the project first, or set NAVDOV_BUILD`);
  return exe;
}

// Debian's Chromium: CHROMIUM_PATH, else the first chromium on PATH.
function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH: install the Debian package chromium, or set CHROMIUM_PATH');
}

function environment(dir, lang) {
  const env = { ...process.env, NAVDOV_LOCK_FILE: path.join(dir, '.navdov.lock'), SITE_ROOT: `${dir}/` };
  delete env.LC_ALL;
  delete env.LC_MESSAGES;
  env.LANG = lang === 'de' ? 'de_DE.UTF-8' : 'en_US.UTF-8';
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Runs navdov on the project copy and returns its exit status and output.
function navdov(dir, args, lang = 'en') {
  const r = spawnSync(navdovPath(), args, { cwd: dir, env: environment(dir, lang), encoding: 'utf8', timeout: 30_000 });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// A copy of examples/plant with its navigation made as the example script makes it.
function makeProject() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'navdov-page-'));
  fs.cpSync(path.join(repo, 'examples', 'plant'), dir, { recursive: true });
  const made = navdov(dir, ['new', 'nav.xml', '--screens', 'Screens']);
  if (made.status !== 0) throw new Error(`navdov new failed: ${made.stderr}`);
  return dir;
}

// Starts the server on a free port; resolves once it has printed its address.
function startServer(dir, lang = 'en') {
  const child = spawn(navdovPath(), ['serve', dir, '--port', '0'], { cwd: dir, env: environment(dir, lang), stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop(child);
      reject(new Error(`navdov serve printed no address within 15 s\n${out}\n${err}`));
    }, 15_000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9A-Za-z_-]+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[0], origin: `http://127.0.0.1:${m[1]}`, token: m[2], pid: child.pid, child, stderr: () => err });
      }
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`navdov serve ended with ${code} before it listened\n${err}`));
    });
  });
}

// Ends the server by its process id: SIGTERM, then SIGKILL after 5 s.
function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const kill = setTimeout(() => {
      try {
        process.kill(child.pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }, 5_000);
    child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    try {
      process.kill(child.pid, 'SIGTERM');
    } catch {
      clearTimeout(kill);
      resolve();
    }
  });
}

const test = base.test.extend({
  lang: ['en', { option: true }],
  project: async ({}, use) => {
    const dir = makeProject();
    await use(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  },
  server: async ({ project, lang }, use) => {
    const server = await startServer(project, lang);
    await use(server);
    await stop(server.child);
  },
  // The page, opened through the address the server printed and ready to use.
  app: async ({ page, server }, use) => {
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    if (process.env.PAGE_CONSOLE) page.on('console', (m) => console.log(`page: ${m.text()}`));
    await page.goto(server.url);
    await page.locator('#app:not([aria-busy])').waitFor();
    await use(page);
    base.expect(problems, 'errors thrown in the page').toEqual([]);
  },
});

module.exports = { test, expect: base.expect, navdov, chromiumPath, repo };
