// The reference MCP client (@modelcontextprotocol/sdk) against vorela-mcp over stdio:
//
//   node mcp_client_test.mjs SERVER EXPECT_HELPER WORK_DIR
//
// EXPECT_HELPER writes a fixture library into WORK_DIR and, computed by the app's own code,
// what the server must answer about it (WORK_DIR/expect.json). The client lists the tools,
// calls each one and checks the answers; a bad call comes back as an error while the server
// keeps going; nothing but the drafts folder changes on disk. The whole exchange is kept in
// WORK_DIR/exchange.jsonl and its first steps are printed.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';

const [server, expectHelper, work] = process.argv.slice(2);
if (!server || !expectHelper || !work) {
  console.error('usage: node mcp_client_test.mjs SERVER EXPECT_HELPER WORK_DIR');
  process.exit(2);
}

execFileSync(expectHelper, [work], { stdio: 'inherit' });
const expect = JSON.parse(fs.readFileSync(path.join(work, 'expect.json'), 'utf8'));

// Every file under a folder with its size and modification time.
function snapshot(dir) {
  const out = new Map();
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else {
        const st = fs.statSync(p);
        out.set(p, `${st.size}:${st.mtimeMs}`);
      }
    }
  };
  walk(dir);
  return out;
}
const before = new Map([...snapshot(expect.dataDir), ...snapshot(expect.libraryDir)]);

const exchange = [];
const transport = new StdioClientTransport({
  command: server,
  args: ['--data-dir', expect.dataDir],
  stderr: 'inherit',
});
const send = transport.send.bind(transport);
transport.send = async (message, options) => {
  exchange.push({ dir: 'client→server', message });
  return send(message, options);
};
{
  // Everything the server says passes through here on its way to the client's handler.
  // The client's handler calls the one it found there before (this same wrapper), hence the
  // guard.
  let received = null;
  let inside = false;
  const wrapper = (message, extra) => {
    if (inside) return;
    inside = true;
    try {
      exchange.push({ dir: 'server→client', message });
      received?.(message, extra);
    } finally {
      inside = false;
    }
  };
  Object.defineProperty(transport, 'onmessage', {
    configurable: true,
    get: () => wrapper,
    set: (handler) => { received = handler; },
  });
}
const client = new Client({ name: 'vorela-mcp-test', version: '1.0.0' });
await client.connect(transport);

let passed = 0;
let failed = 0;
async function check(name, f) {
  try {
    await f();
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${e.stack || e}`);
  }
}
async function call(name, args) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.content.length, 1);
  assert.equal(r.content[0].type, 'text');
  return r;
}
async function json(name, args) {
  const r = await call(name, args);
  assert.equal(r.isError, false, `${name} failed: ${r.content[0].text}`);
  return JSON.parse(r.content[0].text);
}

const toolNames = ['search_scenes', 'recall', 'get_scene', 'list_days', 'day_markdown', 'list_drafts',
  'get_draft', 'save_draft'];

await check('handshake: protocol version and server info', async () => {
  assert.equal(client.getServerVersion().name, 'vorela-mcp');
  assert.ok(client.getServerCapabilities().tools);
  assert.ok(client.getInstructions().includes('search_scenes'));
  await client.ping();
});

await check('tools/list: every tool with a schema and a description', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), toolNames);
  for (const t of tools) {
    assert.equal(t.inputSchema.type, 'object');
    assert.ok(/[\u4e00-\u9fff]/.test(t.description) && /[a-z]{4}/.test(t.description), t.name);
  }
});

for (const s of expect.searches) {
  await check(`search_scenes "${s.query}": the search column's hits, in its order`, async () => {
    const r = await json('search_scenes', { query: s.query, limit: 100 });
    assert.equal(r.total, s.ids.length);
    assert.deepEqual(r.hits.map((h) => h.id), s.ids.slice(0, 100));
    for (const h of r.hits) {
      assert.match(h.day, /^\d{4}-\d{2}-\d{2}$/);
      assert.match(h.time, /^\d{2}:\d{2}–\d{2}:\d{2}$/);
      assert.ok(h.title && h.category && typeof h.snippet === 'string');
    }
  });
}

await check('recall: structured content that fits its output schema, at most 20 scenes', async () => {
  // The client checks structuredContent against the tool's outputSchema itself.
  const r = await client.callTool({ name: 'recall', arguments: { question: '乙工厂最近一次看到什么' } });
  assert.equal(r.isError, false, r.content[0].text);
  assert.deepEqual(r.structuredContent, JSON.parse(r.content[0].text));
  assert.ok(r.structuredContent.scenes.length > 0 && r.structuredContent.scenes.length <= 20);
  assert.ok(r.structuredContent.scenes[0].why.includes('乙工厂'));
});

await check('search_scenes: the limit caps the hits, total still counts all', async () => {
  const all = expect.searches[0].ids;
  assert.ok(all.length > 2);
  const r = await json('search_scenes', { query: expect.searches[0].query, limit: 2 });
  assert.deepEqual(r.hits.map((h) => h.id), all.slice(0, 2));
  assert.equal(r.total, all.length);
});

await check('get_scene: the note equals its file', async () => {
  const r = await json('get_scene', { id: expect.scene.id });
  assert.equal(r.id, expect.scene.id);
  assert.equal(r.title, expect.scene.title);
  assert.equal(r.note_file, expect.scene.note_file);
  assert.equal(r.note, expect.scene.note);
  assert.equal(r.note, fs.readFileSync(expect.scene.note_file, 'utf8'));
  assert.equal(r.transcript.length, expect.scene.transcript_lines);
  assert.ok(r.transcript.every((l) => /^\d{2}:\d{2}/.test(l.time) && l.text));
  assert.ok(Array.isArray(r.actions) && Array.isArray(r.reminders));
});

await check('list_days: days with their counts and titles', async () => {
  const r = await json('list_days', { limit: 1000 });
  assert.equal(r.total_days, expect.days);
  assert.equal(r.days.length, expect.days);
  const first = r.days[0];
  assert.equal(first.day, expect.day.day);
  assert.equal(first.scene_count, expect.day.scene_count);
  assert.deepEqual(first.scenes.map((s) => s.title), expect.day.titles);
  assert.ok(first.recorded_minutes > 0);
  const one = await json('list_days', { from: expect.day.day, to: expect.day.day });
  assert.deepEqual(one.days.map((d) => d.day), [expect.day.day]);
});

await check('day_markdown: the hand-off text of the day', async () => {
  const r = await call('day_markdown', { day: expect.day.day });
  assert.equal(r.isError, false);
  assert.equal(r.content[0].text, expect.day.markdown);
});

let draftName;
await check('list_drafts and get_draft: the drafts as the app lists them', async () => {
  const r = await json('list_drafts', {});
  assert.deepEqual(r.drafts.map((d) => d.name), expect.drafts);
  draftName = r.drafts[0].name;
  const d = await json('get_draft', { name: draftName });
  assert.equal(d.text, fs.readFileSync(path.join(expect.draftsDir, draftName), 'utf8'));
});

await check('save_draft: saved into the drafts folder, then listed', async () => {
  const saved = await json('save_draft', {
    title: '本周/周报:草稿',
    body: '## 本周\n- 和甲公司谈了报价',
    request: '把这周的会整理成周报',
    scene_id: expect.scene.id,
  });
  assert.equal(path.dirname(saved.path), expect.draftsDir);
  assert.ok(!saved.name.includes('/') && saved.name.endsWith(' 本周周报草稿.md'), saved.name);
  const text = fs.readFileSync(saved.path, 'utf8');
  assert.match(text, /^> 生成时间：/);
  assert.ok(text.includes('> 我的要求：把这周的会整理成周报\n'));
  assert.ok(text.includes('# 本周/周报:草稿'));
  const r = await json('list_drafts', { limit: 200 });
  assert.deepEqual(r.drafts.map((d) => d.name).filter((n) => n !== saved.name), expect.drafts);
  assert.equal(r.total, expect.drafts.length + 1);
  const found = await json('list_drafts', { query: '周报草稿' });
  assert.ok(found.drafts.some((d) => d.name === saved.name));
});

await check('bad calls are errors, and the server goes on', async () => {
  await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), /unknown tool/);
  const wrongType = await call('search_scenes', { query: 42 });
  assert.equal(wrongType.isError, true);
  assert.match(wrongType.content[0].text, /query/);
  const missing = await call('get_scene', { id: 'no-such-scene' });
  assert.equal(missing.isError, true);
  const backwards = await call('list_days', { from: '2024-05-02', to: '2024-05-01' });
  assert.equal(backwards.isError, true);
  await client.ping();
});

await check('nothing but the drafts folder changed on disk', async () => {
  const after = new Map([...snapshot(expect.dataDir), ...snapshot(expect.libraryDir)]);
  for (const [p, stamp] of before) assert.equal(after.get(p), stamp, `changed: ${p}`);
  for (const p of after.keys())
    if (!before.has(p)) assert.equal(path.dirname(p), expect.draftsDir, `new file: ${p}`);
});

await check('what the app writes meanwhile is seen on the next call', async () => {
  // As the app rewrites a result: a new file beside it, renamed over it.
  const hidden = path.join(expect.libraryDir, '.pemmo');
  const file = fs.readdirSync(hidden).filter((n) => n.endsWith('.json')).sort()[0];
  const result = JSON.parse(fs.readFileSync(path.join(hidden, file), 'utf8'));
  result.scenes[0].title = '新改的标题甲乙丙';
  fs.writeFileSync(path.join(hidden, file + '.tmp-test'), JSON.stringify(result, null, 1));
  fs.renameSync(path.join(hidden, file + '.tmp-test'), path.join(hidden, file));
  const r = await json('search_scenes', { query: '新改的标题甲乙丙' });
  assert.deepEqual(r.hits.map((h) => h.id), [result.scenes[0].id]);
});

await client.close();

fs.writeFileSync(path.join(work, 'exchange.jsonl'),
  exchange.map((e) => JSON.stringify(e)).join('\n') + '\n');
// The first steps of the exchange, as they went over the wire: the handshake, the tool list
// and the first search.
const shown = [];
for (const e of exchange) {
  shown.push(`${e.dir}: ${JSON.stringify(e.message)}`);
  if (e.message.id !== undefined && e.dir === 'server→client' &&
      exchange.some((x) => x.message.id === e.message.id && x.message.method === 'tools/call'))
    break;
}
console.log('\n--- exchange (first steps) ---');
for (const line of shown) console.log(line.length > 1200 ? line.slice(0, 1200) + '…' : line);
console.log(`\n${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
