// Browser tests of the workbench page: Debian's Chromium drives the real `navdov serve`.
const { defineConfig } = require('@playwright/test');
const { chromiumPath } = require('./tests/workbench');

module.exports = defineConfig({
  testDir: './tests',
  testMatch: /.*\.test\.js/,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: true,
  // Half the machine's cores unless told: each test runs a browser and a server of its own.
  workers: process.env.BROWSER_TEST_WORKERS ? Number(process.env.BROWSER_TEST_WORKERS) : '50%',
  retries: 0,
  reporter: [['list']],
  outputDir: 'test-results',
  use: {
    headless: true,
    viewport: { width: 1400, height: 860 },
    actionTimeout: 10_000,
    navigationTimeout: 15_000,
    launchOptions: { executablePath: chromiumPath(), args: ['--no-sandbox', '--disable-gpu'] },
    trace: 'off',
    screenshot: 'only-on-failure',
  },
});
