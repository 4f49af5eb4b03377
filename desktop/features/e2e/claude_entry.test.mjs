// The entry that claude_install_desktop wrote into Claude Desktop's configuration starts a working
// assistant server: its command, started with its arguments by the official MCP SDK client,
// answers initialize and lists its tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const home = process.env.HOME;
const config = join(process.env.XDG_CONFIG_HOME, 'Claude', 'claude_desktop_config.json');

test('the written entry starts the assistant server', async () => {
  const entry = JSON.parse(readFileSync(config, 'utf8')).mcpServers.quillary;
  assert.deepEqual(Object.keys(entry), ['command', 'args']);
  assert.deepEqual(entry.args, []);
  const transport = new StdioClientTransport({
    command: entry.command,
    args: entry.args,
    env: { HOME: home, QUILLARY_DB: join(home, 'planner.db') },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'Claude Desktop', version: '1.0' });
  await client.connect(transport);
  try {
    assert.equal(client.getServerVersion().name, 'quillary');
    const { tools } = await client.listTools();
    assert.equal(tools.length, 11);
  } finally {
    await client.close();
  }
});
