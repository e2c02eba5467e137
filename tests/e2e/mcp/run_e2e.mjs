// Runs the SDK client test. Without the SDK installed here (scripts/setup runs `npm ci`) the
// test is skipped with exit status 77, except under CI, where it fails.

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "node_modules", "@modelcontextprotocol", "sdk"))) {
  console.error("the MCP SDK is not installed: run `npm ci` in " + here);
  process.exit(process.env.CI ? 1 : 77);
}
const run = spawnSync(process.execPath, ["--test", "--test-reporter=tap", "mcp_sdk.test.mjs"],
  { cwd: here, stdio: "inherit" });
process.exit(run.status ?? 1);
