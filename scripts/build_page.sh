#!/usr/bin/env bash
# Builds the page (web/dist), which the desktop program embeds: npm ci only when the installed
# packages are older than the lockfile, then the production build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../web"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run build >/dev/null
