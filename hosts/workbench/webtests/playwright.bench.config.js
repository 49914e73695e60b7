// The page's speed in Chromium: not a test, a measurement (`npm run bench`).
const { defineConfig } = require('@playwright/test');
const base = require('./playwright.config');

module.exports = defineConfig({
  ...base,
  testDir: './bench',
  testMatch: /.*\.bench\.js/,
  timeout: 300_000,
  workers: 1,
  fullyParallel: false,
});
