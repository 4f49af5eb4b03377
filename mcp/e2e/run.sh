#!/usr/bin/env bash
# Runs the SDK client tests against the built server: QUILLARY_MCP_BIN names the program.
# Installs the pinned client from the lockfile first when it is not there yet.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test
