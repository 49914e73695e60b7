#!/usr/bin/env bash
# Runs the workbench page's tests in a real browser: Playwright (from npm, pinned by the lock file
# in hosts/workbench/webtests) drives Debian's Chromium against `navdov serve` of the build named
# by NAVDOV_BUILD (default build/release). Arguments go to `playwright test`.
set -euo pipefail
cd "$(dirname "$0")/.."
export NAVDOV_BUILD="${NAVDOV_BUILD:-build/release}"

if [ ! -x "$NAVDOV_BUILD/bin/navdov" ]; then
  echo "test-browser: $NAVDOV_BUILD/bin/navdov does not exist; build the project first" >&2
  exit 2
fi

# Chromium is one of the project's packages; npm comes with Node.js.
scripts/install-deps.sh
if ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-browser: npm is missing; install it with: sudo apt-get install nodejs npm" >&2
    exit 2
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi

cd hosts/workbench/webtests
# Playwright's own browser download is not used: the tests launch the installed Chromium.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --loglevel=error
exec npx --no-install playwright test "$@"
