// The MCP server end to end through the official TypeScript SDK client: `vistrel mcp` is started
// over stdio, the tools are listed and each of the four is called against a headless Chromium
// page and a log file, and every answer is checked. VISTREL_BIN names the binary.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const BIN = process.env.VISTREL_BIN;
const CHROMIUM = process.env.VISTREL_CHROMIUM ?? "/usr/bin/chromium";
const PAGE_TITLE = "Vistrel MCP fixture";
const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>${PAGE_TITLE}</title></head>
<body><h1>Orders</h1><button>Refresh orders</button>
<script>console.error("order feed offline");</script></body></html>`;

const dir = mkdtempSync(join(tmpdir(), "vistrel-e2e-mcp-"));
const logPath = join(dir, "service.log");
let client;
let page;
let browser;

function startPageServer() {
  return new Promise((resolve) => {
    const server = createServer((request, response) => {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(PAGE);
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// Headless Chromium with a fresh profile; its debugging port is read back from the profile.
async function startChromium(url) {
  const profile = mkdtempSync(join(tmpdir(), "vistrel-e2e-chromium-"));
  const args = ["--headless", "--remote-debugging-port=0", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-gpu", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const child = spawn(CHROMIUM, [...args, url], { stdio: "ignore", detached: true });
  const marker = join(profile, "DevToolsActivePort");
  for (let waited = 0; waited < 30000; waited += 50) {
    if (existsSync(marker)) {
      const port = Number(readFileSync(marker, "utf8").split("\n")[0]);
      if (port > 0) return { child, profile, port };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  process.kill(-child.pid, "SIGKILL");
  throw new Error("headless Chromium did not start");
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, undefined, `${name} failed: ${JSON.stringify(result)}`);
  return textOf(result);
}

before(async () => {
  assert.ok(BIN, "VISTREL_BIN must name the vistrel binary");
  writeFileSync(logPath, "2024-05-01T10:20:30Z INFO service started\n" +
    "2024-05-01T10:20:31Z ERROR disk full\n");
  page = await startPageServer();
  if (existsSync(CHROMIUM)) {
    browser = await startChromium(`http://127.0.0.1:${page.address().port}/`);
  } else if (process.env.CI) {
    assert.fail(`${CHROMIUM} is not installed`);
  }
  client = new Client({ name: "vistrel-e2e", version: "1.0.0" });
  await client.connect(new StdioClientTransport({
    command: BIN, args: ["mcp", "--store", join(dir, "store")], stderr: "inherit",
  }));
});

after(async () => {
  await client?.close();
  if (browser) process.kill(-browser.child.pid, "SIGKILL");
  page?.close();
  rmSync(dir, { recursive: true, force: true });
  if (browser) rmSync(browser.profile, { recursive: true, force: true });
});

test("the server introduces itself and lists the four tools", async () => {
  assert.deepEqual(client.getServerVersion(), { name: "vistrel", version: "0.1.0" });
  assert.match(client.getInstructions(), /^Capture a running app's whole state/);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name),
    ["vistrel_targets", "vistrel_see", "vistrel_capture", "vistrel_diff"]);
  assert.deepEqual(tools[3].inputSchema.required, ["old", "new"]);
  assert.equal(tools[1].inputSchema.properties.redact.default, true);
  assert.equal(tools[2].inputSchema.properties.diff, undefined);
});

test("vistrel_targets lists the Chromium page", async (t) => {
  if (!browser) return t.skip("Chromium is not installed");
  // The page keeps its address as its title until it has loaded.
  let rows = [];
  for (let tries = 0; tries < 100 && !rows.some((entry) => entry.title === PAGE_TITLE); ++tries) {
    if (tries > 0) await new Promise((resolve) => setTimeout(resolve, 100));
    rows = JSON.parse(await call("vistrel_targets", { cdp_ports: [browser.port], format: "json" }));
  }
  const row = rows.find((entry) => entry.title === PAGE_TITLE);
  assert.ok(row, JSON.stringify(rows));
  assert.equal(row.kind, "cdp");
  assert.match(row.id, /^cdp:/);
  assert.ok(row.cdp_endpoint.includes(`127.0.0.1:${browser.port}`), row.cdp_endpoint);
  const text = await call("vistrel_targets", { cdp_ports: [browser.port] });
  assert.ok(text.includes(`[cdp] "${PAGE_TITLE}"`), text);
});

test("vistrel_see captures the Chromium page", async (t) => {
  if (!browser) return t.skip("Chromium is not installed");
  const text = await call("vistrel_see", { cdp: String(browser.port), watch_ms: 300 });
  assert.ok(text.startsWith(`# vistrel v`), text);
  assert.ok(text.split("\n")[0].includes(`target: "${PAGE_TITLE}"`), text);
  assert.ok(text.includes("Refresh orders"), text);
  const snapshot = JSON.parse(await call("vistrel_see",
    { cdp: String(browser.port), json: true, sections: ["ui"] }));
  assert.equal(snapshot.target.kind, "cdp");
  assert.equal(snapshot.target.label, PAGE_TITLE);
  assert.ok(snapshot.ui.nodes.some((node) => node.name === "Refresh orders"));
});

test("vistrel_see reads a log file within the budget", async () => {
  const text = await call("vistrel_see", { log_paths: [logPath], budget: 2000 });
  assert.ok(text.startsWith("# vistrel v"), text);
  assert.ok(text.includes("disk full"), text);
  assert.ok([...text].length <= 2000);
});

test("vistrel_see with full says what the collectors did not keep", async () => {
  const bigLog = join(dir, "big.log");
  writeFileSync(bigLog, Array.from({ length: 600 },
    (_, n) => `2024-05-01T10:20:30Z INFO line ${n}\n`).join(""));
  const text = await call("vistrel_see", { log_paths: [bigLog], full: true });
  const logs = text.split("\n\n")[2].split("\n");
  assert.equal(logs[0], "[logs] (500 shown / 600 total, 0 errors, 0 warn)");
  assert.equal(logs.at(-1), "... (+100 not collected)");
});

test("vistrel_capture saves two captures and vistrel_diff compares them", async () => {
  const lines = (await call("vistrel_capture", { log_paths: [logPath] })).split("\n");
  assert.deepEqual(lines.map((line) => line.split(": ")[0]), ["saved", "json", "summary"]);
  const firstJson = lines[1].slice("json: ".length);
  assert.ok(existsSync(lines[0].slice("saved: ".length)) && existsSync(firstJson));
  assert.match(lines[2], /^summary: "service\.log" \(native\) \| ui=0 logs=2 \(1 err\) /);

  appendFileSync(logPath, "2024-05-01T10:20:32Z WARN queue backed up\n");
  const second = JSON.parse(await call("vistrel_capture", { log_paths: [logPath], json: true }));
  assert.deepEqual(Object.keys(second), ["id", "json_path", "redacted", "size_bytes", "slug",
    "summary", "target_kind", "target_label", "txt_path"]);
  assert.equal(second.redacted, true);
  assert.equal(second.target_label, "service.log");

  const diff = await call("vistrel_diff", { old: firstJson, new: second.id });
  assert.ok(diff.includes("[logs]") && diff.includes("queue backed up"), diff);
  const structured = JSON.parse(await call("vistrel_diff",
    { old: firstJson, new: second.id, json: true }));
  assert.ok(structured.logs.some((line) => line.kind === "added"), JSON.stringify(structured));
  assert.equal(await call("vistrel_diff", { old: second.id, new: second.json_path }), "unchanged");
});

test("faults come back as JSON-RPC errors or error results", async () => {
  await assert.rejects(client.callTool({ name: "vistrel_nope", arguments: {} }),
    (error) => error.code === -32602 && /unknown tool `vistrel_nope`/.test(error.message));
  await assert.rejects(client.callTool({ name: "vistrel_see", arguments: { timeout_ms: 0 } }),
    (error) => error.code === -32602 && /`timeout_ms` must be between 1 and 300000/.test(error.message));
  const missing = await client.callTool({ name: "vistrel_diff",
    arguments: { old: "no-such-snapshot", new: "no-such-snapshot" } });
  assert.equal(missing.isError, true);
  assert.match(textOf(missing), /^failed to read snapshot `no-such-snapshot`: /);
});

test("edge inputs get true texts", async () => {
  const fifo = join(dir, "pipe.txt");
  execFileSync("mkfifo", [fifo]);
  const storage = join(dir, "fx", "storage");
  mkdirSync(storage, { recursive: true });
  const cases = [
    { name: "vistrel_diff", args: { old: fifo, new: fifo }, isError: true,
      text: `snapshot \`${fifo}\` is not a regular file` },
    { name: "vistrel_diff", args: { old: "/dev/null", new: "/dev/null" }, isError: true,
      text: "snapshot `/dev/null` is not a regular file" },
    { name: "vistrel_see", args: { storage_dirs: [`${storage}/`], json: true }, isError: undefined,
      text: '"label": "storage"' },
    { name: "vistrel_capture", args: { storage_dirs: [`${storage}//`] }, isError: undefined,
      text: 'summary: "storage" (native)' },
    { name: "vistrel_see", args: { storage_dirs: [`${storage}/.`], json: true },
      isError: undefined, text: '"label": "storage"' },
  ];
  for (const { name, args, isError, text } of cases) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, isError, JSON.stringify(result));
    assert.ok(textOf(result).includes(text), `${name}: ${textOf(result)}`);
  }
});

test("errors name the file or folder that failed", async () => {
  const missing = join(dir, "missing", "x.log");
  const corruptLog = join(dir, "corrupt.log");
  writeFileSync(corruptLog, "2024-05-01T10:20:30Z INFO started\n");
  const snapshots = join(dir, "store", "snapshots");
  mkdirSync(snapshots, { recursive: true });
  const corrupt = join(snapshots, "20240501T102030Z-corrupt-log.json");
  writeFileSync(corrupt, "\n");
  writeFileSync(corrupt.replace(/\.json$/, ".txt"), "# vistrel corrupt-log\n");
  const cases = [
    { args: { log_paths: [missing] },
      text: `I/O error: \`${missing}\`: No such file or directory (os error 2)` },
    { args: { log_paths: [corruptLog], diff: true },
      text: "failed to query snapshot history: JSON serialization/deserialization error: " +
        `\`${corrupt}\`: EOF while parsing a value at line 2 column 0` },
  ];
  for (const { args, text } of cases) {
    const result = await client.callTool({ name: "vistrel_see", arguments: args });
    assert.equal(result.isError, true, JSON.stringify(result));
    assert.equal(textOf(result), text);
  }
});

test("hints name the tool arguments", async () => {
  const longLog = join(dir, "long.log");
  const lines = (from, count) => Array.from({ length: count },
    (_, n) => `2024-05-01T10:21:${String(n % 60).padStart(2, "0")}Z INFO line ${from + n}\n`).join("");
  writeFileSync(longLog, lines(0, 60));
  const refusals = [
    { args: {}, text: "target not found: no target specified; pass `target`, `cdp`, `pid`, " +
      "`log_paths`, or `storage_dirs`" },
    { args: { cdp: "http://10.1.2.3:9222" }, text: "connection failed: refused non-loopback " +
      "CDP host `10.1.2.3` (pass `allow_remote_cdp: true` to opt in)" },
  ];
  for (const { args, text } of refusals) {
    const result = await client.callTool({ name: "vistrel_see", arguments: args });
    assert.equal(result.isError, true, JSON.stringify(result));
    assert.equal(textOf(result), text);
  }
  const cut = await call("vistrel_see", { log_paths: [longLog], sections: "logs", budget: 400 });
  assert.match(cut, /\n\.\.\. \(\+\d+ omitted; use `full: true` or `sections: "logs"`\)$/);
  const first = JSON.parse(await call("vistrel_capture", { log_paths: [longLog], json: true }));
  appendFileSync(longLog, lines(60, 20));
  const second = JSON.parse(await call("vistrel_capture", { log_paths: [longLog], json: true }));
  const diff = await call("vistrel_diff", { old: first.id, new: second.id, budget: 80 });
  assert.match(diff, /\n\.\.\. \(\+\d+ omitted; use `full: true`\)$/);
});

test("a snapshot and its own text compare equal", async () => {
  for (const sections of ["logs", ["storage", "ui"], undefined]) {
    const saved = JSON.parse(await call("vistrel_capture",
      { log_paths: [logPath], json: true, sections }));
    assert.equal(await call("vistrel_diff", { old: saved.id, new: saved.txt_path }), "unchanged");
    assert.equal(await call("vistrel_diff", { old: saved.txt_path, new: saved.json_path }),
      "unchanged");
  }
});
