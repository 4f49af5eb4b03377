#!/usr/bin/env bash
# Installs the assistant server's entry into Claude Desktop's configuration in a scratch home
# folder, as the desktop program does, then starts it from that entry with the MCP SDK client.
# QUILLARY_MCP_BIN names the built server, CLAUDE_INSTALL_CLI the install driver.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_CONFIG_HOME/Claude" "$scratch/app"
cp "$QUILLARY_MCP_BIN" "$scratch/app/quillary-mcp"
touch "$scratch/app/Quillary"
"$CLAUDE_INSTALL_CLI" "$scratch/app/Quillary" >/dev/null
exec node --test
