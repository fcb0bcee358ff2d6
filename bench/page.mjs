#!/usr/bin/env node
// The page's figures, in the table every benchmark prints (bench/benchtable.h): the built page
// (build/web) served on localhost and driven in Debian's chromium, headless, through
// playwright-core (no browser download).
//
// - Load to interactive: from the navigation's start to the page's session being ready (the
//   module compiled and started, the buttons live), cold (a fresh profile: nothing cached, no
//   service worker) and warm (the same profile again, its service worker answering).
// - The app's size as a browser fetches it: every file the service worker keeps (the page, its
//   module, scripts, styles, manifest, icon, the worker), each compressed with gzip.
// - A 64 KB firmware update at 2 ms simulated latency in the page against the same update by
//   servoctl on the same scenario, alternating, from the transfer's start (progress 0) to the
//   update's end.
//
//   node bench/page.mjs [--json FILE] [--no-header] [--rounds N]
// Exit status 0 when every goal is met, 3 when one is not, 2 when the page can't be measured.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { firmwareText } from "../web/tests/firmwaretext.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const built = join(root, "build", "web");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const servoctl = process.env.SERVOCTL ?? join(root, "build", "bench", "src", "cli", "servoctl");
const args = process.argv.slice(2);
const jsonPath = args.includes("--json") ? args[args.indexOf("--json") + 1] : null;
const rounds = args.includes("--rounds") ? Number(args[args.indexOf("--rounds") + 1]) : 5;
const updateRounds = Math.max(3, Math.ceil(rounds / 2));

// ------------------------------------------------------------------------------------- table

const rows = [];
let allMet = true;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
}

function printHeader() {
  console.log(`${"figure".padEnd(62)} ${"median".padStart(10)} ${"worst".padStart(10)} ${"goal".padStart(8)} ${"ratio".padStart(7)}  met`);
}

/** A row whose goal is an upper bound; goal 0: for reference only. */
function add(figure, values, goal, unit) {
  const m = median(values);
  const worst = values.length ? Math.max(...values) : 0;
  const ratio = goal > 0 ? m / goal : 0;
  const met = ratio <= 1;
  allMet &&= met;
  const cells = `${figure.padEnd(62)} ${m.toFixed(3).padStart(10)} ${worst.toFixed(3).padStart(10)}`;
  console.log(goal > 0 ? `${cells} ${goal.toFixed(3).padStart(8)} ${ratio.toFixed(2).padStart(7)}  ${met ? "yes" : "NO"}`
    : `${cells} ${"-".padStart(8)} ${"-".padStart(7)}  -`);
  rows.push({ figure, unit, goal, median: m, ratio, met, rounds: values });
}

function finish() {
  if (jsonPath) writeFileSync(jsonPath, JSON.stringify({ benchmark: "page", figures: rows }, null, 2) + "\n");
  process.exit(allMet ? 0 : 3);
}

if (!args.includes("--no-header")) printHeader();

// ------------------------------------------------------------------------------------- sizes

// What a browser fetches: the files the service worker keeps (the tests' stand-in for WebHID
// stays out).
const appFiles = readdirSync(built).filter((name) => name !== "simhid.js").sort();
let total = 0;
for (const name of appFiles) {
  const size = gzipSync(readFileSync(join(built, name)), { level: 9 }).length / 1024;
  total += size;
  add(`page size, gzip: ${name} (KiB)`, [size], 0, "KiB");
}
add("page size, gzip: all of the app (KiB, goal under 1 MB)", [total], 1000 * 1000 / 1024, "KiB");

// ------------------------------------------------------------------------------------ browser

if (!existsSync(chromiumPath)) {
  console.log(`page figures skipped: no chromium at ${chromiumPath} (install Debian's chromium, or set CHROMIUM)`);
  finish();
}
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
const { pageServer } = await import(join(root, "web", "tools", "serve.mjs"));

const server = pageServer(built);
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const baseUrl = `http://localhost:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

/** Milliseconds from the navigation's start to the page's session being there, as the page's
 * own clock tells it (polled, so at most a few ms late). */
async function loadToInteractive(page) {
  await page.goto(baseUrl, { waitUntil: "commit" });
  await page.waitForFunction(() => window.servoprogPage !== undefined, undefined, { polling: 2, timeout: 30000 });
  return page.evaluate(() => performance.now());
}

const cold = [];
const warm = [];
for (let i = 0; i < rounds; ++i) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const page = await context.newPage();
  cold.push(await loadToInteractive(page));
  // Warm: the service worker has taken the files and answers the next load.
  await page.evaluate(async () => { await navigator.serviceWorker.ready; });
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, undefined, { polling: 10 });
  warm.push(await loadToInteractive(page));
  await context.close();
}
add("page load to interactive, cold: fresh profile (ms)", cold, 1000, "ms");
add("page load to interactive, warm: service worker (ms)", warm, 500, "ms");

// ---------------------------------------------------------------------------- 64 KB update


const work = mkdtempSync(join(tmpdir(), "servoprog-bench-page-"));
const env = {
  ...process.env, XDG_DATA_HOME: join(work, "data"), XDG_CONFIG_HOME: join(work, "config"),
  XDG_RUNTIME_DIR: work, QT_QPA_PLATFORM: "offscreen",
};
const scenario = JSON.stringify({ servo: { name: "SERVO" }, latency_ms: 2 });
const scenarioPath = join(work, "latency-2ms.json");
writeFileSync(scenarioPath, scenario);
const firmware = join(work, "firmware-64k.sfw");

/** Seconds from servoctl's "0%" on standard error (the transfer's start) to its exit. */
function servoctlUpdate() {
  return new Promise((done, fail) => {
    const child = spawn(servoctl, ["--simulate", scenarioPath, "update", firmware], { env, stdio: ["ignore", "pipe", "pipe"] });
    let started = null;
    let errors = "";
    child.stdout.resume();
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => {
      errors += chunk;
      if (started === null && /^0%$/m.test(errors)) started = process.hrtime.bigint();
    });
    child.on("error", fail);
    child.on("exit", (status) => {
      const ended = process.hrtime.bigint();
      if (status !== 0 || started === null) fail(new Error(`servoctl update failed (${status}): ${errors}`));
      else done(Number(ended - started) / 1e9);
    });
  });
}

/** Seconds from the page's progress 0 (the transfer's start) to the update's end, on the
 * page's clock. */
async function pageUpdate() {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  try {
    await context.addInitScript({
      content: readFileSync(join(built, "simhid.js"), "utf8") +
        `;ServoprogSim.installSimulatedHid(${JSON.stringify({ scenario, name: "latency-2ms.json" })});`,
    });
    const page = await context.newPage();
    await page.goto(baseUrl);
    await page.waitForFunction(() => window.servoprogPage !== undefined);
    await page.click("#connect-button");
    await page.waitForFunction(() => window.servoprogPage.lines.includes("Servo plug-in!"), undefined, { polling: 50 });
    await page.evaluate(() => window.servoprogPage.settled());
    await page.evaluate(() => {
      const bar = document.querySelector("#upf-progress");
      const button = document.querySelector("#upf-button");
      window.benchTimes = {};
      new MutationObserver(() => {
        if (window.benchTimes.start === undefined && bar.value === 0) window.benchTimes.start = performance.now();
      }).observe(bar, { attributes: true, attributeFilter: ["value", "hidden"] });
      new MutationObserver(() => {
        if (window.benchTimes.start !== undefined && !button.disabled) window.benchTimes.end = performance.now();
      }).observe(button, { attributes: true, attributeFilter: ["disabled"] });
    });
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#upf-button")]);
    await chooser.setFiles(firmware);
    await page.waitForFunction(() => window.benchTimes.end !== undefined, undefined, { polling: 100, timeout: 120000 });
    const { times, last, lines } = await page.evaluate(() => {
      const s = window.servoprogPage;
      return { times: window.benchTimes, last: s.lines.slice(...s.lastOperation.lines).at(-1), lines: s.lines.join(" / ") };
    });
    if (last !== "Success Update!") throw new Error(`the page's update ended with "${last}": ${JSON.stringify(times)} ${lines}`);
    return (times.end - times.start) / 1000;
  } finally {
    await context.close();
  }
}

if (!existsSync(servoctl)) {
  console.log(`the 64 KB update skipped: servoctl is not built at ${servoctl} (set SERVOCTL)`);
} else {
  const text = join(work, "firmware-64k.txt");
  writeFileSync(text, firmwareText(64 * 1024, { endRecord: false }));
  const made = spawnSync(servoctl, ["make-sfw", text, firmware], { env, encoding: "utf8" });
  if (made.status !== 0) throw new Error(`servoctl make-sfw failed: ${made.stderr}`);
  const inPage = [];
  const desktop = [];
  const ratios = [];
  for (let i = 0; i < updateRounds; ++i) {
    const p = await pageUpdate();
    const d = await servoctlUpdate();
    inPage.push(p);
    desktop.push(d);
    ratios.push(p / d);
  }
  add("64 KB update at 2 ms latency: in the page (s)", inPage, 0, "s");
  add("64 KB update at 2 ms latency: servoctl (s)", desktop, 0, "s");
  add("64 KB update at 2 ms latency: the page against servoctl", ratios, 1.05, "ratio");
}

rmSync(work, { recursive: true, force: true });
await browser.close();
server.close();
finish();
