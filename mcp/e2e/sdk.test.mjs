// quillary-mcp driven by the official MCP TypeScript SDK client over stdio, as an assistant
// application would start it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const here = dirname(fileURLToPath(import.meta.url));
const BIN = process.env.QUILLARY_MCP_BIN ?? join(here, '..', '..', 'build', 'mcp', 'quillary-mcp');
const expectedTools = JSON.parse(readFileSync(join(here, '..', 'testdata', 'tools_list.json'), 'utf8'));

let dir;
let dbPath;
let client;

function sql(query) {
  return execFileSync('sqlite3', [dbPath, query], { encoding: 'utf8' }).trim();
}

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  // Every answer is one text block holding the same value as the structured content.
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  assert.ok(result.structuredContent.context, `${name} answer has a context`);
  return result;
}

before(async () => {
  assert.ok(existsSync(BIN), `the server is built at ${BIN}`);
  dir = mkdtempSync(join(tmpdir(), 'qmcp-e2e-'));
  dbPath = join(dir, 'planner.db');
  const transport = new StdioClientTransport({
    command: BIN,
    args: ['--db', dbPath],
    env: { TZ: 'Europe/Paris', HOME: dir },
    stderr: 'pipe',
  });
  client = new Client({ name: 'Claude Desktop', version: '1.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('initialize: server identity and instructions', () => {
  const info = client.getServerVersion();
  assert.equal(info.name, 'quillary');
  assert.equal(info.title, 'Quillary');
  assert.equal(info.version, '0.5.0');
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(Buffer.byteLength(client.getInstructions(), 'utf8'), 1979);
});

test('tools/list: the eleven tools in order with their annotations', async () => {
  const { tools, nextCursor } = await client.listTools();
  assert.equal(nextCursor, undefined);
  assert.deepEqual(
    tools.map((t) => t.name),
    ['get_overview', 'get_day', 'list_tasks', 'search', 'add_tasks', 'update_tasks', 'delete_tasks',
      'write_note', 'list_routines', 'save_routine', 'delete_routine'],
  );
  assert.deepEqual(tools, expectedTools);
  assert.deepEqual(tools.filter((t) => t.annotations.readOnlyHint).map((t) => t.name),
    ['get_overview', 'get_day', 'list_tasks', 'search', 'list_routines']);
  assert.ok(tools.every((t) => t.annotations.openWorldHint === false));
});

test('every tool answers, and writes are recorded under the client name', async () => {
  const overview = await call('get_overview', {});
  assert.equal(overview.isError, false);
  assert.equal(overview.structuredContent.access, 'write');
  assert.equal(overview.structuredContent.next_7_days.length, 7);
  const today = overview.structuredContent.context.today;
  assert.equal(overview.structuredContent.context.timezone, 'Europe/Paris');

  const added = await call('add_tasks', {
    tasks: [{ title: 'Dentist', date: today, start_time: '09:00', end_time: '10:00' }, { title: 'Call mum' }],
    label: 'Planned the day',
  });
  assert.equal(added.isError, false);
  assert.equal(added.structuredContent.ok_count, 2);
  const [dentist, mum] = added.structuredContent.results.map((r) => r.id);

  const day = await call('get_day', { date: today });
  assert.equal(day.structuredContent.is_today, true);
  assert.deepEqual(day.structuredContent.tasks.map((t) => t.title), ['Dentist']);

  const listed = await call('list_tasks', { unscheduled: true });
  assert.equal(listed.structuredContent.count, 1);

  const found = await call('search', { query: 'dentist' });
  assert.equal(found.structuredContent.count, 1);
  assert.equal(found.structuredContent.hits[0].id, dentist);

  const updated = await call('update_tasks', { updates: [{ id: dentist, done: true }] });
  assert.equal(updated.isError, false);

  const deleted = await call('delete_tasks', { ids: [mum] });
  assert.equal(deleted.structuredContent.ok_count, 1);

  const note = await call('write_note', { markdown: 'Bring the forms.' });
  assert.equal(note.structuredContent.note.rev, 1);
  const conflict = await call('write_note', { markdown: 'x', mode: 'replace', expected_rev: 0 });
  assert.equal(conflict.isError, true);
  assert.equal(conflict.structuredContent.error.code, 'rev_conflict');

  const routine = await call('save_routine', { title: 'Gym', cadence: 'weekly', weekdays: ['mon', 'thu'] });
  assert.equal(routine.structuredContent.created, true);
  assert.deepEqual(routine.structuredContent.routine.weekdays, ['mon', 'thu']);

  const routines = await call('list_routines', {});
  assert.equal(routines.structuredContent.count, 1);

  const removed = await call('delete_routine', { id: routine.structuredContent.routine.id });
  assert.equal(removed.structuredContent.ok, true);

  const refused = await call('add_tasks', { tasks: [{ scheduledDate: today }] });
  assert.equal(refused.isError, true);
  assert.equal(refused.structuredContent.error.code, 'invalid_args');

  assert.equal(sql('SELECT DISTINCT actor FROM changes'), 'agent:Claude Desktop');
  assert.equal(sql("SELECT COUNT(DISTINCT batch_id) FROM changes WHERE label = 'Planned the day'"), '1');
});

test('a request naming another client in its metadata acts under that name', async () => {
  await client.callTool({
    name: 'add_tasks',
    arguments: { tasks: [{ title: 'From another client' }] },
    _meta: { 'io.modelcontextprotocol/clientInfo': { name: 'Other', version: '2' } },
  });
  assert.equal(sql('SELECT actor FROM changes ORDER BY rowid DESC LIMIT 1'), 'agent:Other');
});

test('an unknown tool is a protocol error', async () => {
  await assert.rejects(client.callTool({ name: 'Get_day', arguments: {} }), (err) => {
    assert.ok(err instanceof McpError);
    assert.equal(err.code, -32602);
    assert.match(err.message, /unknown tool "Get_day"; tools\/list shows the available tools/);
    return true;
  });
});

test('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});
