#!/usr/bin/env node
// The page's tests: the built page (build/web) served on localhost, driven in Debian's chromium
// through playwright-core. The adapter is the core's simulator behind a stand-in for
// navigator.hid (simhid.js, the same object the page's "Simulated adapter" uses), so the page's
// own WebHID code runs end to end. Where servoctl is at hand (SERVOCTL, else build/dev's), the
// page's trace and status lines are held to the desktop's for the same scenario and operation.
//
//   node web/tests/run.mjs [NAME-FILTER]
// The exit status is 0 when every test passed.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { chromium } from "playwright-core";
import { pageServer } from "../tools/serve.mjs";
import { firmwareText } from "./firmwaretext.mjs";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const root = resolve(web, "..");
const built = join(root, "build", "web");
const servoctl = process.env.SERVOCTL ?? join(root, "build", "dev", "src", "cli", "servoctl");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const scenarioDir = join(root, "docs", "scenarios");
const filter = process.argv[2] ?? "";

const text = {
  adapterInfo: "Info:Servo Programmer",
  adapterIn: "Adapter plug-in!",
  adapterOut: "Adapter remove!",
  servoIn: "Servo plug-in!",
  servoOut: "Servo remove!",
  readDone: "Success read parameter!",
  readBlockFailed: "Error 03:Can't read parameter!",
  writeFailed: "Error 06:Can't write parameter!",
  defaultRefused: "Error! Can't set default!",
};

const tests = [];
function test(name, body) {
  tests.push({ name, body });
}

function scenarioText(name) {
  return readFileSync(join(scenarioDir, name), "utf8");
}

// ------------------------------------------------------------------------------------ harness

let browser;
let baseUrl;

/**
 * A fresh page (its own browser context: no storage, no grants) at the page's address.
 * hid: the simulated adapter behind navigator.hid ({ scenario, name, granted }); "none": a
 * browser without WebHID; undefined: the browser's own navigator.hid.
 */
async function openPage({ hid, zoom } = {}) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  if (hid === "none") {
    await context.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, "hid", { configurable: true, get: () => undefined });
    });
  } else if (hid) {
    // One script: the stand-in is defined and installed before the page's scripts run.
    await context.addInitScript({
      content: readFileSync(join(built, "simhid.js"), "utf8") +
        `;ServoprogSim.installSimulatedHid(${JSON.stringify(hid)});`,
    });
  }
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("request", (request) => {
    if (!request.url().startsWith(baseUrl) && !request.url().startsWith("blob:"))
      problems.push(`request to another host: ${request.url()}`);
  });
  await page.goto(baseUrl);
  await waitFor(page, () => window.servoprogPage !== undefined);
  if (zoom) await page.evaluate((z) => { document.documentElement.style.zoom = String(z); }, zoom);
  return { page, context, problems };
}

/** Waits until fn(arg) holds in the page; polled on a timer (animation frames may not run in a
 * page that isn't shown). */
function waitFor(page, fn, arg, timeout = 20000) {
  return page.waitForFunction(fn, arg, { polling: 50, timeout });
}

async function logLines(page) {
  return page.locator("#status-log li .text").allInnerTexts();
}

/** Waits until the status log holds at least count lines. */
async function waitForLines(page, count) {
  await waitFor(page, (n) => window.servoprogPage.lines.length >= n, count);
}

/** Waits until the status log's last line is line. */
async function waitForLastLine(page, line) {
  await waitFor(page, (l) => window.servoprogPage.lines.at(-1) === l, line).catch(async (error) => {
    throw new Error(`${error.message}\nwaited for "${line}" as the last of: ${JSON.stringify(await logLines(page))}`);
  });
}

async function settled(page) {
  await page.evaluate(() => window.servoprogPage.settled());
}

/** Clicks an operation's button and waits for the operation to end; what it wrote. */
async function operate(page, button) {
  const before = await page.evaluate(() => window.servoprogPage.lastOperation);
  await page.click(button);
  await waitFor(page, (b) => JSON.stringify(window.servoprogPage.lastOperation) !== JSON.stringify(b), before);
  return page.evaluate(() => {
    const s = window.servoprogPage;
    const op = s.lastOperation;
    return { trace: s.trace.slice(op.trace[0], op.trace[1]), lines: s.lines.slice(op.lines[0], op.lines[1]) };
  });
}

async function connect(page) {
  await page.click("#connect-button");
  await waitForLines(page, 3);
}

async function identity(page) {
  return {
    name: await page.locator("#servo-name").innerText(),
    made: await page.locator("#servo-made").innerText(),
    firmware: await page.locator("#servo-firmware").innerText(),
  };
}

/** Runs servoctl on the simulator; its trace lines and its status lines (standard error). */
function runServoctl(scenario, args, workDir) {
  const tracePath = join(workDir, "servoctl.trace");
  rmSync(tracePath, { force: true });
  const env = {
    ...process.env, XDG_DATA_HOME: join(workDir, "data"), XDG_CONFIG_HOME: join(workDir, "config"),
    XDG_RUNTIME_DIR: workDir, QT_QPA_PLATFORM: "offscreen",
  };
  const run = spawnSync(servoctl, ["--simulate", join(scenarioDir, scenario), "--trace", tracePath, ...args],
    { env, encoding: "utf8" });
  assert.equal(run.status, 0, `servoctl ${args.join(" ")} failed: ${run.stderr}`);
  return {
    trace: readFileSync(tracePath, "utf8").split("\n").filter((l) => l !== ""),
    // Its status lines go to standard output (the block goes to a file).
    lines: run.stdout.split("\n").filter((l) => l !== ""),
  };
}

// -------------------------------------------------------------------------------------- tests

// The servo's identity after "Connect adapter", for servos of both kinds.
for (const row of [
  { scenario: "default.json", identity: { name: "SERVO", made: "2021/5/3", firmware: "V010F03" } },
  { scenario: "kind4-servo.json", identity: { name: "K4MINI", made: "2022/8/17", firmware: "V020F01" } },
]) {
  test(`connect: adapter lines, servo in, identity shown (${row.scenario})`, async () => {
    const { page, problems } = await openPage({ hid: { scenario: scenarioText(row.scenario), name: row.scenario } });
    assert.equal(await page.locator("#adapter-indicator").innerText(), "No adapter");
    await connect(page);
    assert.deepEqual((await logLines(page)).slice(0, 3), [text.adapterInfo, text.adapterIn, text.servoIn]);
    await waitFor(page, () => [...document.querySelectorAll(".identity dd")].every((d) => d.textContent !== "–"));
    assert.deepEqual(await identity(page), row.identity);
    assert.equal(await page.locator("#adapter-indicator").innerText(), "Adapter ready");
    assert.deepEqual(problems, []);
  });
}

test("an adapter granted before is taken at load, without the button", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json", granted: true } });
  await waitForLines(page, 3);
  assert.deepEqual((await logLines(page)).slice(0, 3), [text.adapterInfo, text.adapterIn, text.servoIn]);
  assert.deepEqual(problems, []);
});

test("an adapter plugged in later arrives through navigator.hid's connect event", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("adapter-plugged-later.json"), name: "adapter-plugged-later.json", granted: true } });
  // The scenario plugs the adapter in after 2 s and the servo after 4 s.
  await waitForLines(page, 3);
  assert.deepEqual((await logLines(page)).slice(0, 3), [text.adapterInfo, text.adapterIn, text.servoIn]);
  assert.deepEqual(problems, []);
});

// The same operation gives the same bytes on the wire and the same status lines as servoctl on
// the same scenario. servoctl runs one command without the poll, so the page's trace holds more
// (the poll), and the comparison takes it apart:
// - servoctl's first lines are its adapter's memory check and what it asks before its operation
//   (the servo's identity; DEFAULT reads the servo first): on the page, the memory check and
//   the poll's first look at the servo that came in, right after it. Same history, so the same
//   bytes exactly.
// - servoctl's remaining lines are its operation: the page's operation ends its trace the same
//   way. The trace counts polls that repeat the one before them in one line, and READ's first
//   request repeats the poll's, so the page's trace is unfolded first. Every request matches
//   byte for byte and every reply in what it answers: the reply's status and the bytes the
//   request asked for. The adapter leaves the rest of its reply buffer as the previous reply
//   had it, and before the page's operation came the poll's replies.
const repeatCount = /^\.\.\. the exchange above repeated (\d+) more times$/;

function unfold(lines) {
  const out = [];
  for (const line of lines) {
    const repeats = repeatCount.exec(line);
    if (!repeats) {
      out.push(line);
      continue;
    }
    const exchange = out.slice(-2);
    for (let i = 0; i < Number(repeats[1]); ++i) out.push(...exchange);
  }
  return out;
}

/** Requests whole, replies cut to what their request asked for (byte 4: the length). */
function answered(lines) {
  let asked = 0;
  return lines.map((line) => {
    if (line.startsWith("OUT ")) {
      asked = parseInt(line.slice(4 + 2 * 4, 4 + 2 * 5), 16);
      return line;
    }
    return line === "IN -" ? line : line.slice(0, 3 + 2 * (5 + asked));
  });
}

for (const row of [
  { name: "READ", button: "#read-button", servoctl: ["read", "{dir}/read.svo"], preparation: 0 },
  { name: "WRITE", button: "#write-button", servoctl: ["write", "{dir}/servo.svo"], preparation: 2 },
  { name: "WRITE with read-back", button: "#write-button", verify: true, servoctl: ["--verify", "write", "{dir}/servo.svo"], preparation: 2 },
  { name: "DEFAULT with read-back", button: "#default-button", verify: true, servoctl: ["--verify", "default"], preparation: 6 },
]) {
  test(`same bytes as servoctl: ${row.name}`, async () => {
    assert.ok(existsSync(servoctl), `servoctl is not built at ${servoctl} (set SERVOCTL)`);
    const dir = mkdtempSync(join(tmpdir(), "servoprog-web-"));
    try {
      // The servo's block as servoctl reads it: what the page's WRITE sends back unchanged.
      runServoctl("default.json", ["read", join(dir, "servo.svo")], dir);
      const desktop = runServoctl("default.json", row.servoctl.map((a) => a.replace("{dir}", dir)), dir);

      const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
      await connect(page);
      if (row.verify) {
        await page.check("#verify-switch");
        await settled(page);
      }
      const done = await operate(page, row.button);
      const { trace, lines, end } = await page.evaluate(() => {
        const s = window.servoprogPage;
        return { trace: s.trace, lines: s.lines, end: s.lastOperation.trace[1] };
      });
      const head = 2 + row.preparation;
      assert.deepEqual(trace.slice(0, head), desktop.trace.slice(0, head));
      const own = desktop.trace.slice(head);
      assert.deepEqual(answered(unfold(trace.slice(0, end)).slice(-own.length)), answered(own));
      // The poll's "Servo plug-in!" is the page's own: servoctl doesn't poll.
      assert.deepEqual(lines.slice(0, 3), [text.adapterInfo, text.adapterIn, text.servoIn]);
      assert.deepEqual(desktop.lines, [...lines.slice(0, 2), ...done.lines]);
      assert.deepEqual(problems, []);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

test("WRITE and DEFAULT keep backups in the browser's storage, listed to download", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await operate(page, "#write-button");
  const stored = await page.evaluate(async () => {
    const list = await window.servoprogPage.backups.list();
    const bytes = await window.servoprogPage.backups.bytes(list[0][0]);
    return { names: list.map((b) => b[0]), size: bytes.length, trace: window.servoprogPage.trace };
  });
  assert.equal(stored.names.length, 1);
  assert.match(stored.names[0], /^\d{8}-\d{6}-SERVO-write\.svo$/);
  assert.equal(stored.size, 95);
  assert.match(await page.locator("#notices").innerText(), /Backup kept in this browser: \d{8}-\d{6}-SERVO-write\.svo/);
  // Listed, newest first, and downloaded as the servo's 95 bytes: what READ read.
  await operate(page, "#default-button");
  await waitFor(page, () => document.querySelectorAll("#backup-list li").length === 2);
  const listed = await page.locator("#backup-list code").allInnerTexts();
  assert.match(listed[0], /-SERVO-default\.svo$/);
  assert.equal(listed[1], stored.names[0]);
  const [download] = await Promise.all([page.waitForEvent("download"),
    page.locator("#backup-list li").nth(1).getByRole("button", { name: /^Download / }).click()]);
  assert.equal(download.suggestedFilename(), stored.names[0]);
  const block = readFileSync(await download.path());
  const servo = Buffer.from(JSON.parse(scenarioText("default.json")).servo.block, "hex");
  assert.deepEqual(block, servo);
  assert.deepEqual(problems, []);
});

test("unplug: the adapter's removal is told, the identity cleared; plugged in again it is taken", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await page.evaluate(async () => (await navigator.hid.bench()).pullAdapter());
  await waitForLastLine(page, text.adapterOut);
  assert.equal(await page.locator("#adapter-indicator").innerText(), "No adapter");
  assert.equal(await page.locator("#servo-name").innerText(), "–");
  await page.evaluate(async () => (await navigator.hid.bench()).plugAdapter());
  await waitForLines(page, 7);
  assert.deepEqual((await logLines(page)).slice(3, 7), [text.adapterOut, text.adapterInfo, text.adapterIn, text.servoIn]);
  assert.deepEqual(problems, []);
});

test("unplug during READ: the operation ends, then the removal is told", async () => {
  const slow = JSON.stringify({ latency_ms: 150 });
  const { page, problems } = await openPage({ hid: { scenario: slow, name: "slow.json" } });
  await connect(page);
  await settled(page);
  await page.click("#read-button");
  await page.waitForTimeout(200);
  await page.evaluate(async () => (await navigator.hid.bench()).pullAdapter());
  await waitForLastLine(page, text.adapterOut);
  const lines = await logLines(page);
  // READ's own line (its failure) comes before the removal, never after it.
  assert.notEqual(lines.at(-2), text.readDone);
  assert.equal(await page.locator("#adapter-indicator").innerText(), "No adapter");
  assert.deepEqual(problems, []);
});

// Faults of the adapter: the line, its colour and its explanation, as the desktop shows them.
for (const row of [
  { name: "a block read that gets no reply", faults: [{ command: 205, nth: 3, effect: "no-reply" }], button: "#read-button", line: text.readBlockFailed, severity: "error" },
  { name: "a write the servo refuses", faults: [{ command: 203, nth: 1, effect: "status-0" }], button: "#write-button", line: text.writeFailed, severity: "error" },
  { name: "DEFAULT not confirmed", faults: [{ command: 90, nth: 1, effect: "status-0" }], button: "#default-button", line: text.defaultRefused, severity: "error" },
]) {
  test(`fault: ${row.name}`, async () => {
    const scenario = JSON.stringify({ faults: row.faults });
    const { page, problems } = await openPage({ hid: { scenario, name: "fault.json" } });
    await connect(page);
    const done = await operate(page, row.button);
    assert.equal(done.lines.at(-1), row.line);
    const item = page.locator("#status-log li").last();
    assert.equal(await item.getAttribute("class"), row.severity);
    const hint = await item.getAttribute("title");
    assert.ok(hint && hint.length > 10, "an error line carries its explanation");
    // Readable without a mouse: the line takes the focus and then shows its explanation.
    await item.focus();
    assert.equal(await item.locator(".hint").innerText(), hint);
    assert.deepEqual(problems, []);
  });
}

// The example scenario of faults: the second presence answer refused (status 2), the fifth block
// read unanswered, the first DEFAULT refused.
test("the fault scenario flaky-adapter, as the desktop tells it", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("flaky-adapter.json"), name: "flaky-adapter.json" } });
  await connect(page);
  // The poll's refused answer reads as the servo gone; the next finds it again (and reads its
  // block: the third and fourth block reads).
  await waitForLines(page, 5);
  const read = await operate(page, "#read-button");
  const restore = await operate(page, "#default-button");
  assert.deepEqual(await logLines(page), [text.adapterInfo, text.adapterIn, text.servoIn, text.servoOut,
    text.servoIn, text.readBlockFailed, text.defaultRefused]);
  assert.deepEqual([...read.lines, ...restore.lines], [text.readBlockFailed, text.defaultRefused]);
  const classes = await page.locator("#status-log li").evaluateAll((items) => items.map((i) => i.className));
  assert.deepEqual(classes.slice(-2), ["error", "error"]);
  assert.deepEqual(problems, []);
});

test("a browser without WebHID: the page says which browsers work; the simulated adapter still does", async () => {
  const { page, problems } = await openPage({ hid: "none" });
  assert.ok(await page.locator("#no-webhid").isVisible());
  assert.match(await page.locator("#no-webhid").innerText(), /Chrome, Edge or Opera on Windows, macOS, Linux or ChromeOS/);
  assert.ok(await page.locator("#connect-button").isDisabled());
  await page.selectOption("#scenario-picker", "kind4-servo.json");
  await page.click("#simulate-button");
  await waitForLines(page, 3);
  // The label shows the name as the servo stores it, padding included.
  await waitFor(page, () => document.querySelector("#servo-name").textContent.trim() === "K4MINI");
  assert.deepEqual(problems, []);
});

test("an adapter that can't be opened: on Linux the page shows the udev rule", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await page.evaluate(async () => {
    const adapter = await navigator.hid.bench();
    adapter.open = () => Promise.reject(new DOMException("Failed to open the device.", "NotAllowedError"));
  });
  await page.click("#connect-button");
  await page.waitForSelector("#udev:not([hidden])");
  assert.equal(await page.locator("#open-problem").innerText(), "Adapter found (Servo Programmer) but it can't be opened: Failed to open the device.");
  assert.match(await page.locator("#notices").innerText(), /udev rule/);
  assert.match(await page.locator("#udev-rule").innerText(), /ATTRS\{idVendor\}=="0471", ATTRS\{idProduct\}=="13aa", TAG\+="uaccess"/);
  assert.equal(await page.locator("#adapter-indicator").innerText(), "No adapter");
  assert.deepEqual(problems, []);
});

test("trace download: the desktop's format, every line the page traced", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await operate(page, "#read-button");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#trace-button")]);
  assert.equal(download.suggestedFilename(), "servoprog-trace.txt");
  const file = readFileSync(await download.path(), "utf8");
  // The poll goes on after the download: the file is the trace as it was then.
  const { traced, readEnd } = await page.evaluate(() =>
    ({ traced: window.servoprogPage.trace, readEnd: window.servoprogPage.lastOperation.trace[1] }));
  const fileLines = file.split("\n");
  assert.equal(fileLines.pop(), "", "the file ends with a line's end");
  assert.ok(fileLines.length >= readEnd, "the file holds READ's lines");
  assert.deepEqual(fileLines, traced.slice(0, fileLines.length));
  for (const line of file.trimEnd().split("\n"))
    assert.match(line, /^(OUT [0-9a-f]{128}|IN [0-9a-f]{128}|IN -|\.\.\. the exchange above repeated \d+ more times)$/);
  assert.deepEqual(problems, []);
});

test("keyboard: every control is reached with Tab and has an accessible name", async () => {
  const { page, problems } = await openPage({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await settled(page);
  const reached = new Set();
  // Round the whole page once: the editor's controls come between the buttons.
  for (let i = 0; i < 80; ++i) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => document.activeElement?.id ?? "");
    if (id) reached.add(id);
  }
  for (const id of ["connect-button", "read-button", "write-button", "default-button", "upf-button", "verify-switch", "trace-button", "scenario-picker", "simulate-button"])
    assert.ok(reached.has(id), `#${id} is not reached by Tab (reached: ${[...reached]})`);
  for (const id of ["read-button", "write-button", "default-button", "upf-button", "verify-switch", "scenario-picker"]) {
    const name = await page.locator(`#${id}`).evaluate((e) => e.labels?.[0]?.textContent?.trim() || e.textContent.trim());
    assert.ok(name.length > 0, `#${id} has no accessible name`);
  }
  assert.deepEqual(problems, []);
});

test("offline: once loaded, the page loads again with the network gone", async () => {
  const { page, context, problems } = await openPage({});
  await page.evaluate(async () => { await navigator.serviceWorker.ready; });
  await page.reload();
  await waitFor(page, () => navigator.serviceWorker.controller !== null);
  await context.setOffline(true);
  await page.reload();
  await waitFor(page, () => window.servoprogPage !== undefined);
  assert.equal(await page.locator("h1").innerText(), "servoprog");
  assert.deepEqual(problems.filter((p) => !p.includes("ERR_INTERNET_DISCONNECTED")), []);
});

test("the Content-Security-Policy comes as a header and in the page", async () => {
  const response = await fetch(baseUrl);
  const header = response.headers.get("content-security-policy");
  assert.match(header, /default-src 'self'; script-src 'self' 'wasm-unsafe-eval'/);
  const html = await response.text();
  assert.match(html, /<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self' 'wasm-unsafe-eval';/);
  assert.doesNotMatch(html, /<script>|<style>| style="| on[a-z]+="/);
  assert.equal((await fetch(baseUrl + "servoprog-core.wasm")).headers.get("content-type"), "application/wasm");
});

// The page's transport on its own (in node): how reports are framed, and when the core's read
// gets which report. A fake device records what is sent and sends what it is told to.
async function loadTransport() {
  const built = await esbuild.build({ entryPoints: [join(web, "src", "transport.ts")], bundle: true,
    format: "esm", write: false, logLevel: "silent" });
  return import(`data:text/javascript;base64,${Buffer.from(built.outputFiles[0].text).toString("base64")}`);
}

class FakeDevice extends EventTarget {
  opened = false;
  productName = "fake";
  vendorId = 0x0471;
  productId = 0x13aa;
  sent = [];
  async open() { this.opened = true; }
  async sendReport(reportId, data) { this.sent.push([reportId, [...new Uint8Array(data)]]); }
  input(reportId, bytes) {
    const event = new Event("inputreport");
    event.reportId = reportId;
    event.data = new DataView(new Uint8Array(bytes).buffer);
    this.dispatchEvent(event);
  }
}

function report(first, length = 64) {
  return Uint8Array.from({ length }, (_, i) => (first + i) & 0xff);
}

test("transport: a report goes out as its number and the 63 bytes after it", async () => {
  const { HidTransport } = await loadTransport();
  const transport = new HidTransport();
  const device = new FakeDevice();
  const { handle, problem } = await transport.attach(device);
  assert.equal(problem, "");
  assert.ok(device.opened);
  const out = report(4);
  assert.equal(await transport.hooks.send(handle, out), "");
  assert.deepEqual(device.sent, [[4, [...out.slice(1)]]]);
});

test("transport: a report comes in as the core's 64 bytes, numbered or not", async () => {
  const { reportBytes } = await loadTransport();
  for (const row of [
    { reportId: 4, data: report(1, 63), expected: [4, ...report(1, 63)] },
    { reportId: 0, data: report(9, 64), expected: [...report(9, 64)] },
    // A short report leaves the rest zero, as the desktop's read does.
    { reportId: 4, data: report(1, 10), expected: [4, ...report(1, 10), ...new Array(53).fill(0)] },
  ]) {
    const got = reportBytes(row.reportId, new DataView(row.data.buffer));
    assert.deepEqual([...got], row.expected, `report number ${row.reportId}, ${row.data.length} bytes`);
  }
});

test("transport: reads take reports in order; a late one waits for the next request", async () => {
  const { HidTransport } = await loadTransport();
  const transport = new HidTransport();
  const device = new FakeDevice();
  const { handle } = await transport.attach(device);
  const { read, takeWaiting } = transport.hooks;
  // Waiting first, then the report comes.
  const waiting = read(handle, 1000);
  device.input(4, report(1, 63));
  assert.equal((await waiting)[1], 1);
  // Nothing within the bound: the read ends, and what comes afterwards is kept for the
  // core to drop into the trace before its next request.
  assert.equal(await read(handle, 20), "timeout");
  device.input(4, report(2, 63));
  device.input(4, report(3, 63));
  assert.equal(takeWaiting(handle)[1], 2);
  assert.equal((await read(handle, 1000))[1], 3);
  assert.equal(takeWaiting(handle), null);
});

test("transport: a device that goes ends the read waiting on it, and takes no more reports", async () => {
  const { HidTransport } = await loadTransport();
  const transport = new HidTransport();
  const device = new FakeDevice();
  const { handle } = await transport.attach(device);
  const waiting = transport.hooks.read(handle, 60000);
  assert.equal(transport.detach(device), handle);
  assert.equal(await waiting, "gone");
  assert.equal(await transport.hooks.send(handle, report(4)), "device unplugged");
  assert.equal(await transport.hooks.read(handle, 10), "gone");
  assert.deepEqual(device.sent, []);
});

// ------------------------------------------------------------------------------------ editor
// The editor built from the core's settings tables: what it shows against servoctl's decode of
// the same block, what WRITE and SAVE make of an edit against servoctl given the same edit as
// a profile, undo and redo, an interlock and the change marks, OPEN, bad files and profiles.

/** servoctl without an adapter (decode, import, export of a file) in dir; its run. */
function servoctlIn(dir, args) {
  const env = {
    ...process.env, XDG_DATA_HOME: join(dir, "data"), XDG_CONFIG_HOME: join(dir, "config"),
    XDG_RUNTIME_DIR: dir, QT_QPA_PLATFORM: "offscreen",
  };
  return spawnSync(servoctl, args, { cwd: dir, env, encoding: "utf8" });
}

function withDir(body) {
  return async () => {
    assert.ok(existsSync(servoctl), `servoctl is not built at ${servoctl} (set SERVOCTL)`);
    const dir = mkdtempSync(join(tmpdir(), "servoprog-editor-"));
    try {
      await body(dir);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };
}

/** The editor's page, with downloads as links: the browser's save dialog can't be answered here. */
async function openEditor(options) {
  const opened = await openPage(options);
  await opened.page.evaluate(() => { delete window.showSaveFilePicker; });
  return opened;
}

/** What the editor shows, in decode's words: a track bar's label, "Name: on", a drop-down's
 * item, and each overload level's two numbers on one line. */
async function editorLines(page) {
  return page.evaluate(() => {
    const lines = [];
    const levels = [];
    for (const row of document.querySelectorAll("#editor-controls .setting")) {
      if (row.hidden) continue;
      const input = row.querySelector("input, select");
      const caption = row.querySelector(".caption").textContent;
      if (row.classList.contains("trackBar")) lines.push(caption);
      else if (row.classList.contains("checkBox")) lines.push(`${caption}: ${input.checked ? "on" : "off"}`);
      else if (row.classList.contains("dropDown")) lines.push(`${caption}: ${input.selectedOptions[0].textContent}`);
      else {
        const level = Number(/\d/.exec(caption)[0]);
        if (!levels[level]) lines.push((levels[level] = [`Level ${level}: `]));
        levels[level].push(`${input.value} ${row.querySelector(".unit").textContent}`);
      }
    }
    return lines.map((l) => (Array.isArray(l) ? l[0] + l.slice(1).join(", ") : l));
  });
}

/** decode's lines for the file, without the identity and the pulse range the editor shows as
 * its boxes. */
function decodeLines(dir, file, kind) {
  const run = servoctlIn(dir, ["decode", "--kind", String(kind), file]);
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split("\n").filter((l) => l && !/^(Servo Name|Manufacture|PPM Range):/.test(l));
}

async function waitForEditor(page, kind) {
  await waitFor(page, (k) => document.querySelector("#editor-title").textContent.includes(`kind-${k}`) &&
    !document.querySelector("#editor-controls").hidden, kind);
  await settled(page);
}

function control(page, caption) {
  return page.locator("#editor-controls .setting", { has: page.locator(".caption", { hasText: caption }) }).locator("input, select");
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

for (const row of [
  { scenario: "default.json", kind: 3 },
  { scenario: "kind4-servo.json", kind: 4 },
]) {
  test(`editor: after READ it shows what servoctl decodes, and exports servoctl's profile (kind ${row.kind})`, withDir(async (dir) => {
    runServoctl(row.scenario, ["read", join(dir, "servo.svo")], dir);
    const profile = spawnSync(servoctl, ["--simulate", join(scenarioDir, row.scenario), "export", "servo"],
      { env: { ...process.env, XDG_DATA_HOME: join(dir, "data"), XDG_RUNTIME_DIR: dir, QT_QPA_PLATFORM: "offscreen" }, encoding: "utf8" });
    assert.equal(profile.status, 0, profile.stderr);

    const { page, problems } = await openEditor({ hid: { scenario: scenarioText(row.scenario), name: row.scenario } });
    await connect(page);
    await operate(page, "#read-button");
    await waitForEditor(page, row.kind);
    assert.deepEqual(await editorLines(page), decodeLines(dir, "servo.svo", row.kind));
    const saved = await download(page, "#export-button");
    assert.equal(saved.name, "servo.json");
    assert.equal(saved.bytes.toString("utf8"), profile.stdout);
    // Nothing edited: nothing marked, nothing to undo.
    assert.ok(await page.locator("#editor-count").isHidden());
    assert.equal(await page.locator("#editor-controls .setting.changed").count(), 0);
    assert.ok(await page.locator("#undo-button").isDisabled());
    assert.deepEqual(problems, []);
  }));
}

test("editor: an edit, then WRITE puts on the wire what servoctl writes for the same profile; SAVE stores its block", withDir(async (dir) => {
  // The edit as a profile: the servo's settings with the angle one step up.
  runServoctl("default.json", ["read", join(dir, "servo.svo")], dir);
  const exported = servoctlIn(dir, ["export", "servo.svo"]);
  const profile = JSON.parse(exported.stdout);
  profile.settings.angle += 1;
  delete profile.raw;
  writeFileSync(join(dir, "edited.json"), JSON.stringify(profile));
  assert.equal(servoctlIn(dir, ["import", "edited.json", "edited.svo"]).status, 0);
  const desktop = runServoctl("default.json", ["write", join(dir, "edited.json")], dir);

  const { page, problems } = await openEditor({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await waitForEditor(page, 3);
  const angle = control(page, "Servo Angle");
  await angle.focus();
  await page.keyboard.press("ArrowRight");
  await waitFor(page, () => document.querySelector("#editor-count").textContent === "1 setting differs from the servo");
  assert.match(await page.locator("#editor-controls .setting.changed .caption").innerText(), /^Servo Angle: \d+$/);

  const done = await operate(page, "#write-button");
  const { trace, end } = await page.evaluate(() => ({ trace: window.servoprogPage.trace, end: window.servoprogPage.lastOperation.trace[1] }));
  const own = desktop.trace.slice(4);
  assert.deepEqual(answered(unfold(trace.slice(0, end)).slice(-own.length)), answered(own));
  assert.deepEqual(desktop.lines.slice(2), done.lines);
  // Written: the servo now holds what the editor shows.
  await waitFor(page, () => document.querySelector("#editor-count").hidden);

  const saved = await download(page, "#save-button");
  assert.equal(saved.name, "servo.svo");
  assert.deepEqual([...saved.bytes], [...readFileSync(join(dir, "edited.svo"))]);
  assert.deepEqual(problems, []);
}));

test("editor: an interlock, the change marks, undo and redo from the buttons and the keyboard", async () => {
  const { page, problems } = await openEditor({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await waitForEditor(page, 3);
  const angleLabel = () => page.locator("#editor-controls .setting.trackBar .caption").first().innerText();
  const ssr = control(page, "SANWA SSR");
  const narrow = control(page, "Narrow Band");
  assert.equal(await angleLabel(), "Servo Angle: 180");
  assert.ok(await ssr.isEnabled());

  // Narrow band halves the angle with the range, and keeps SSR off while it is chosen.
  await narrow.check();
  await waitFor(page, () => document.querySelector("#editor-count").textContent === "2 settings differ from the servo");
  assert.equal(await angleLabel(), "Servo Angle: 90");
  assert.ok(await ssr.isDisabled());
  assert.match(await ssr.getAttribute("title"), /\nNot available while Narrow Band is chosen: a servo has one pulse range\. Clear Narrow Band first\.$/);
  const tipId = await ssr.getAttribute("aria-describedby");
  assert.match(await page.locator(`#${tipId}`).textContent(), /Not available while Narrow Band is chosen/);
  const marked = page.locator("#editor-controls .setting.changed");
  assert.equal(await marked.count(), 2);
  // Not by colour alone: a mark with words, also told to assistive technology.
  assert.equal((await marked.locator(".mark-text").first().innerText()).trim(), "changed");
  assert.match(await page.locator(`#${await narrow.getAttribute("aria-describedby")}`).textContent(), /Narrow Band differs from the servo\.$/);

  await page.click("#undo-button");
  await waitFor(page, () => document.querySelector("#editor-count").hidden);
  assert.equal(await angleLabel(), "Servo Angle: 180");
  assert.ok(!(await narrow.isChecked()));
  assert.ok(await ssr.isEnabled());
  await page.keyboard.press("Control+Shift+Z");
  await waitFor(page, () => document.querySelector("#editor-count").textContent === "2 settings differ from the servo");
  assert.equal(await angleLabel(), "Servo Angle: 90");
  await page.keyboard.press("Control+Z");
  await waitFor(page, () => document.querySelector("#editor-count").hidden);
  await page.keyboard.press("Control+Y");
  await waitFor(page, () => !document.querySelector("#editor-count").hidden);
  assert.ok(await narrow.isChecked());
  assert.ok(await page.locator("#redo-button").isDisabled());

  // The overload levels are off while protection is cleared, and say so.
  await control(page, "Over Load Protection").uncheck();
  const level = control(page, "Level 1 time");
  await waitFor(page, () => document.querySelector("#setting-12-1").disabled);
  assert.match(await level.getAttribute("title"), /\nOff while Over Load Protection is cleared: tick it to set the levels\.$/);
  assert.deepEqual(problems, []);
});

test("editor: editing without a servo, OPEN of a file shows its values and SAVE gives its bytes back", withDir(async (dir) => {
  const profile = { format: "servoprog-profile", version: 1, kind: 3, settings: { angle: 77, softStart: true, lostSignal: "go-neutral" } };
  writeFileSync(join(dir, "desk.json"), JSON.stringify(profile));
  assert.equal(servoctlIn(dir, ["import", "desk.json", "desk.svo"]).status, 0);

  const { page, problems } = await openEditor({ hid: "none" });
  assert.ok(await page.locator("#write-button").isDisabled());
  assert.match(await page.locator("#write-button").getAttribute("title"), /^Nothing to write yet/);
  await page.selectOption("#edit-kind", "3");
  await page.click("#edit-button");
  await waitForEditor(page, 3);
  // The factory settings, and no servo to write them to.
  assert.match(await page.locator("#write-button").getAttribute("title"), /^No servo recognised/);
  await page.setInputFiles("#open-file", join(dir, "desk.svo"));
  await waitFor(page, () => document.querySelector("#editor-controls .caption").textContent === "Servo Angle: 77");
  await settled(page);
  assert.deepEqual(await editorLines(page), decodeLines(dir, "desk.svo", 3));
  assert.equal(await page.locator("#file-name").inputValue(), "desk.svo");

  // Marks now compare with the file.
  await control(page, "Soft Start").uncheck();
  await waitFor(page, () => document.querySelector("#editor-count").textContent === "1 setting differs from the file");
  await page.keyboard.press("Control+Z");
  await waitFor(page, () => document.querySelector("#editor-count").hidden);
  const saved = await download(page, "#save-button");
  assert.equal(saved.name, "desk.svo");
  assert.deepEqual([...saved.bytes], [...readFileSync(join(dir, "desk.svo"))]);
  assert.deepEqual(problems, []);
}));

test("editor: a profile imported without a servo shows its settings; bad files are refused with the core's words", withDir(async (dir) => {
  const good = { format: "servoprog-profile", version: 1, kind: 4, settings: { proptlSeconds: 2.5, inversion: true } };
  writeFileSync(join(dir, "k4.json"), JSON.stringify(good));
  assert.equal(servoctlIn(dir, ["import", "k4.json", "k4.svo"]).status, 0);
  writeFileSync(join(dir, "range.json"), JSON.stringify({ ...good, kind: 3, settings: { angle: 300 } }));
  writeFileSync(join(dir, "nonsense.json"), "nonsense");

  const { page, problems } = await openEditor({ hid: "none" });
  await page.setInputFiles("#import-file", join(dir, "k4.json"));
  await waitForEditor(page, 4);
  assert.deepEqual(await editorLines(page), decodeLines(dir, "k4.svo", 4));

  // The page's message is servoctl's for the same file, less what servoctl adds after it.
  for (const name of ["range.json", "nonsense.json"]) {
    const refused = servoctlIn(dir, ["import", name, "x.svo"]);
    assert.equal(refused.status, 2);
    await page.setInputFiles("#import-file", join(dir, name));
    await waitFor(page, () => !document.querySelector("#editor-message").hidden);
    const message = await page.locator("#editor-message").innerText();
    assert.equal(`servoctl: ${message}; nothing was written\n`, refused.stderr.split("\n").filter((l) => l.includes(name)).join("\n") + "\n");
    await page.evaluate(() => { document.querySelector("#editor-message").hidden = true; });
  }
  // A profile of the other kind while kind 4 is edited.
  writeFileSync(join(dir, "k3.json"), JSON.stringify({ ...good, kind: 3, settings: { angle: 90 } }));
  await page.setInputFiles("#import-file", join(dir, "k3.json"));
  await waitFor(page, () => !document.querySelector("#editor-message").hidden);
  assert.equal(await page.locator("#editor-message").innerText(), "k3.json is a profile for a kind-3 servo, but the editor is for kind 4; nothing was loaded");
  assert.deepEqual(await editorLines(page), decodeLines(dir, "k4.svo", 4), "the editor still shows the profile before");

  // A download the browser refuses: SAVE's line says so.
  await page.evaluate(() => { URL.createObjectURL = () => { throw new Error("downloads are blocked"); }; });
  await page.click("#save-button");
  await waitFor(page, () => document.querySelector("#editor-message").textContent.startsWith("Can't save file"));
  assert.equal(await page.locator("#editor-message").innerText(), "Can't save file \"servo.svo\": downloads are blocked");

  // A picked file the browser can't read.
  await page.evaluate(() => { Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException("The file could not be read.", "NotReadableError")); });
  await page.setInputFiles("#open-file", join(dir, "k4.svo"));
  await waitFor(page, () => document.querySelector("#editor-message").textContent.startsWith("Can't read file"));
  assert.equal(await page.locator("#editor-message").innerText(), "Can't read file \"k4.svo\": The file could not be read.");
  assert.deepEqual(problems, []);
}));

// ---------------------------------------------------------------- firmware update and restore

const updateText = {
  bootVersion: "Boot Version:V1.3",
  updating: "Update....Don't Remove device!",
  done: "Success Update!",
  aborted: "Error Update,please check connect.",
  terminated: "Error 1032:Firmware upgrade is terminated.",
};

function servoctlEnv(workDir) {
  return {
    ...process.env, XDG_DATA_HOME: join(workDir, "data"), XDG_CONFIG_HOME: join(workDir, "config"),
    XDG_RUNTIME_DIR: workDir, QT_QPA_PLATFORM: "offscreen",
  };
}

/** A *.sfw file made by servoctl (with the settings' key, as the page's core has it) from text. */
function makeSfw(workDir, name, text) {
  const textPath = join(workDir, `${name}.txt`);
  writeFileSync(textPath, text);
  const path = join(workDir, name);
  const run = spawnSync(servoctl, ["make-sfw", textPath, path], { env: servoctlEnv(workDir), encoding: "utf8" });
  assert.equal(run.status, 0, `servoctl make-sfw failed: ${run.stderr}`);
  return path;
}

/** servoctl's update on a scenario file; its trace, status lines and exit status. */
function servoctlUpdate(scenarioPath, firmware, workDir, extra = []) {
  const tracePath = join(workDir, "update.trace");
  rmSync(tracePath, { force: true });
  const run = spawnSync(servoctl, ["--simulate", scenarioPath, "--trace", tracePath, ...extra, "update", firmware],
    { env: servoctlEnv(workDir), encoding: "utf8", input: "" });
  return {
    status: run.status,
    trace: readFileSync(tracePath, "utf8").split("\n").filter((l) => l !== ""),
    lines: run.stdout.split("\n").filter((l) => l !== ""),
  };
}

// The boot loader's data requests (challenge and lines: commands 0x81 and 0x82) carry the
// payload encrypted over random padding, new in every run (two runs of servoctl differ there
// too): they are compared by report, command and length. What the boot loader answers to them
// (its acknowledgement, a line's checksum) depends on what it decrypted and is compared whole.
function bootMasked(lines) {
  return lines.map((line) => (/^OUT 048[12]/.test(line) ? line.slice(0, 4 + 6) : line));
}

/** Clicks UPF and picks the file in the browser's file chooser; the operation before it. */
async function startUpdate(page, file) {
  const before = await page.evaluate(() => JSON.stringify(window.servoprogPage.lastOperation));
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#upf-button")]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.setFiles(file);
  return before;
}

/** Waits until the update started after before has ended; its trace and status lines. */
async function updateDone(page, before) {
  await waitFor(page, (b) => window.servoprogPage.lastOperation?.name === "page_update" &&
    JSON.stringify(window.servoprogPage.lastOperation) !== b &&
    !document.querySelector("#upf-button").disabled, before, 60000);
  return page.evaluate(() => {
    const s = window.servoprogPage;
    const op = s.lastOperation;
    return { trace: s.trace.slice(op.trace[0], op.trace[1]), lines: s.lines.slice(op.lines[0], op.lines[1]), end: op.trace[1] };
  });
}

/** Every value the progress bar shows from now on. */
async function recordProgress(page) {
  await page.evaluate(() => {
    window.progressSeen = [];
    const bar = document.querySelector("#upf-progress");
    new MutationObserver(() => window.progressSeen.push(bar.value)).observe(bar, { attributes: true, attributeFilter: ["value"] });
  });
}

async function withWorkDir(body) {
  const dir = mkdtempSync(join(tmpdir(), "servoprog-web-update-"));
  try {
    return await body(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("update: a whole update, its lines, progress to 100 and a backup; trace as servoctl's", async () => {
  assert.ok(existsSync(servoctl), `servoctl is not built at ${servoctl} (set SERVOCTL)`);
  await withWorkDir(async (dir) => {
    const firmware = makeSfw(dir, "servo-v2.sfw", firmwareText(256));
    const desktop = servoctlUpdate(join(scenarioDir, "firmware-update.json"), firmware, dir);
    assert.equal(desktop.status, 0, desktop.lines.join("\n"));

    const { page, problems } = await openPage({ hid: { scenario: scenarioText("firmware-update.json"), name: "firmware-update.json" } });
    await connect(page);
    await settled(page);
    await recordProgress(page);
    const done = await updateDone(page, await startUpdate(page, firmware));
    const { trace, lines } = await page.evaluate(() => ({ trace: window.servoprogPage.trace, lines: window.servoprogPage.lines }));

    // The lines: the adapter's and the servo's, then the update's, as servoctl tells them.
    assert.deepEqual(done.lines, [updateText.bootVersion, updateText.updating, updateText.done]);
    assert.deepEqual(desktop.lines, [...lines.slice(0, 3), ...done.lines]);
    // The trace: the memory check and the servo's first look (presence and identity read) as
    // servoctl's, then the update's requests and the boot loader's answers.
    const head = 2 + 6;
    assert.deepEqual(trace.slice(0, head), desktop.trace.slice(0, head));
    const own = desktop.trace.slice(head);
    assert.deepEqual(bootMasked(unfold(trace.slice(0, done.end)).slice(-own.length)), bootMasked(own));
    assert.equal(done.trace.length, own.length, "the update's own lines are the same count");

    // The progress bar went up line by line from 0 and shows the whole run.
    const seen = await page.evaluate(() => window.progressSeen);
    assert.equal(seen[0], 0);
    assert.equal(seen.at(-1), 100);
    assert.ok(seen.length > 10, `the bar moved with the lines: ${seen}`);
    assert.deepEqual(seen, [...seen].sort((a, b) => a - b));
    assert.equal(await page.locator("#upf-progress-text").innerText(), "Firmware updated 100%");
    // The servo's block was kept before the erase, and the page is ready for the next step.
    await waitFor(page, () => [...document.querySelectorAll("#backup-list code")].some((c) => /-SERVO-update\.svo$/.test(c.textContent)));
    assert.ok(await page.locator("#upf-stop").isHidden());
    assert.deepEqual(problems, []);
  });
});

// The model question: a servo whose model can't be determined (a kind the tool doesn't edit,
// no name read). No, from the keyboard (Escape closes the dialog unanswered), ends the run as
// servoctl's No does, nothing erased; Yes goes on to the end.
for (const row of [
  { answer: "Escape", last: updateText.terminated },
  { answer: "Yes", last: updateText.done },
]) {
  test(`update: the model question answered ${row.answer === "Yes" ? "Yes" : "No (Escape)"}`, async () => {
    await withWorkDir(async (dir) => {
      const scenarioPath = join(root, "tests", "data", "cli", "kind2.json");
      const firmware = makeSfw(dir, "servo-v2.sfw", firmwareText(64));
      const { page, problems } = await openPage({ hid: { scenario: readFileSync(scenarioPath, "utf8"), name: "kind2.json" } });
      // A servo of a kind the tool doesn't edit: no "Servo plug-in!"; the poll has looked once
      // its presence request is answered.
      await page.click("#connect-button");
      await waitFor(page, () => window.servoprogPage.trace.some((l, i, all) => l.startsWith("OUT 048a") && all[i + 1]?.startsWith("IN ")));
      await settled(page);
      const before = await startUpdate(page, firmware);
      const dialog = page.locator("#model-dialog");
      await dialog.waitFor({ state: "visible" });
      assert.equal(await page.locator("#model-dialog-text").innerText(),
        "Unable to determine the current module model.The firmware you currently select is suitable for module [ SERVO ].If you select an inappropriate firmware to update to the current module, it may cause damage.Please select YES to update, else please choose No.");
      assert.equal(await page.evaluate(() => document.activeElement?.id), "model-no", "No has the focus");
      if (row.answer === "Yes") await page.click("#model-yes");
      else await page.keyboard.press("Escape");
      const done = await updateDone(page, before);
      assert.equal(done.lines.at(-1), row.last);
      assert.ok(await dialog.isHidden());
      const erased = done.trace.some((l) => l.startsWith("OUT 048216"));
      assert.equal(erased, row.answer === "Yes");
      if (row.answer !== "Yes") {
        const desktop = servoctlUpdate(scenarioPath, firmware, dir);
        assert.equal(desktop.status, 1);
        assert.deepEqual(desktop.lines.slice(2), done.lines);
        const own = desktop.trace.slice(4);
        assert.deepEqual(bootMasked(done.trace), bootMasked(own));
      }
      assert.deepEqual(problems, []);
    });
  });
}

// Files every update refuses: the pre-flight's one line, as servoctl's check-sfw words it, once
// the boot loader has been entered (as on the desktop) and before anything is erased.
test("update: bad firmware files are refused before anything is erased", async () => {
  await withWorkDir(async (dir) => {
    const good = readFileSync(makeSfw(dir, "good.sfw", firmwareText(64)));
    const cut = join(dir, "cut.sfw");
    writeFileSync(cut, good.subarray(0, good.length - 3));
    const huge = join(dir, "huge.sfw");
    writeFileSync(huge, Buffer.alloc(1024 * 1024 + 1, 0x5a));
    const notHex = makeSfw(dir, "not-hex.sfw", readFileSync(join(root, "tests", "data", "cli", "firmware-bad-hex.txt"), "utf8"));
    const { page, problems } = await openPage({ hid: { scenario: scenarioText("firmware-update.json"), name: "firmware-update.json" } });
    await connect(page);
    for (const file of [cut, huge, notHex]) {
      const check = spawnSync(servoctl, ["check-sfw", file], { env: servoctlEnv(dir), encoding: "utf8" });
      assert.equal(check.status, 1, `check-sfw passed ${file}`);
      const refusal = (check.stdout + check.stderr).split("\n").find((l) => l.startsWith("Firmware file"));
      const done = await updateDone(page, await startUpdate(page, file));
      assert.deepEqual(done.lines, [updateText.bootVersion, refusal], file);
      assert.ok(!done.trace.some((l) => /^OUT 048[12]/.test(l)), `${file}: no challenge, nothing erased`);
      assert.ok(done.trace.some((l) => l.startsWith("OUT 048316")), `${file}: the boot loader is left`);
    }
    assert.equal(await page.locator("#backup-list li").count(), 0, "no backup: nothing was to be erased");
    // The servo is still there and answers.
    const read = await operate(page, "#read-button");
    assert.equal(read.lines.at(-1), text.readDone);
    assert.deepEqual(problems, []);
  });
});

test("update: the adapter pulled in the middle; the page takes it again when it comes back", async () => {
  await withWorkDir(async (dir) => {
    const firmware = makeSfw(dir, "servo-v2.sfw", firmwareText(1024));
    const scenario = JSON.stringify({ servo: { name: "SERVO" }, latency_ms: 5 });
    const { page, problems } = await openPage({ hid: { scenario, name: "slow.json" } });
    await connect(page);
    await settled(page);
    await recordProgress(page);
    const started = await startUpdate(page, firmware);
    await waitFor(page, () => window.progressSeen.some((p) => p >= 10));
    await page.evaluate(async () => (await navigator.hid.bench()).pullAdapter());
    const done = await updateDone(page, started);
    // The line whose answer never came is refused, the boot loader can't be told to leave, and
    // the removal follows the run's last line, as on the desktop when a pull cuts an answer.
    assert.deepEqual(done.lines.slice(0, 3), [updateText.bootVersion, updateText.updating, "Error Update-02 Write error."]);
    assert.match(done.lines[3], /^-->0x00 at \d+ line$/);
    assert.deepEqual(done.lines.slice(4), [updateText.aborted]);
    await waitForLastLine(page, text.adapterOut);
    assert.equal(await page.locator("#adapter-indicator").innerText(), "No adapter");
    assert.match(await page.locator("#upf-progress-text").innerText(), /^Update ended at \d+%$/);
    // Plugged in again, the adapter is taken as at first and the servo answers.
    const before = await page.evaluate(() => window.servoprogPage.lines.length);
    await page.evaluate(async () => (await navigator.hid.bench()).plugAdapter());
    await waitForLines(page, before + 3);
    assert.deepEqual((await logLines(page)).slice(before, before + 3), [text.adapterInfo, text.adapterIn, text.servoIn]);
    const read = await operate(page, "#read-button");
    assert.equal(read.lines.at(-1), text.readDone);
    assert.deepEqual(problems, []);
  });
});

// A boot loader erasing for 3 s: the page answers meanwhile. Stop, pressed during the erase,
// is taken at once and ends the run after that line, as servoctl's Ctrl+C does.
test("update: a slow erase leaves the page responding; Stop ends the run after the line", async () => {
  await withWorkDir(async (dir) => {
    const firmware = makeSfw(dir, "servo-v2.sfw", firmwareText(64));
    const { page, problems } = await openPage({ hid: { scenario: scenarioText("slow-erase.json"), name: "slow-erase.json" } });
    await connect(page);
    await settled(page);
    const started = await startUpdate(page, firmware);
    await waitFor(page, (l) => window.servoprogPage.lines.includes(l), updateText.updating);
    await page.click("#upf-stop");
    assert.match(await page.locator("#notices").innerText(), /^Stopping the update/);
    assert.ok(await page.locator("#upf-stop").isDisabled());
    // Still erasing: the update has not ended, yet the page took the click and answers.
    assert.notEqual(await page.evaluate(() => window.servoprogPage.lastOperation?.name), "page_update");
    await page.locator("#trace-button").focus();
    assert.equal(await page.evaluate(() => document.activeElement.id), "trace-button");
    const done = await updateDone(page, started);
    assert.deepEqual(done.lines, [updateText.bootVersion, updateText.updating, updateText.aborted]);
    assert.equal(done.trace.filter((l) => l.startsWith("OUT 048216")).length, 1, "only the erase line was sent");
    assert.equal(await page.locator("#notices").innerText(),
      "The update was stopped while the firmware was being written: the servo's firmware is incomplete. Run the update again before using the servo.");
    assert.deepEqual(problems, []);
  });
});

// Restore: a backup goes back into the buffer as OPEN loads a file, and WRITE sends it. The
// servo's factory block differs from its own in the angle (bytes 4 and 5), so DEFAULT changes
// it (DEFAULT's backup keeps the block before); restored and written, the servo holds its first
// block again, as the backup the next WRITE keeps (the block WRITE reads first) shows.
test("restore: a backup loaded from the list is what WRITE sends", async () => {
  const scenario = JSON.parse(scenarioText("default.json"));
  const original = [...Buffer.from(scenario.servo.block, "hex")];
  const factory = [...original];
  factory[4] = factory[5] = 120;
  scenario.servo.factory = Buffer.from(factory).toString("hex").toUpperCase();
  const { page, problems } = await openPage({ hid: { scenario: JSON.stringify(scenario), name: "factory-angle.json" } });
  await connect(page);
  await operate(page, "#default-button");
  await waitFor(page, () => document.querySelectorAll("#backup-list li").length === 1);
  await page.getByRole("button", { name: /^Restore \d{8}-\d{6}-SERVO-default\.svo$/ }).click();
  await waitFor(page, () => /^Backup .* loaded: WRITE sends it to the servo\.$/.test(document.querySelector("#notices").textContent));
  await operate(page, "#write-button");
  await operate(page, "#write-button");
  const kept = await page.evaluate(async () => {
    const backups = window.servoprogPage.backups;
    const list = (await backups.list()).sort((a, b) => a[1] - b[1]);
    return Promise.all(list.map(async ([name]) => ({ name, bytes: [...await backups.bytes(name)] })));
  });
  assert.equal(kept.length, 3);
  assert.deepEqual(kept[0].bytes, original, "DEFAULT's backup: the block before");
  assert.deepEqual(kept[1].bytes, factory, "the restored WRITE's backup: the factory block DEFAULT left");
  assert.deepEqual(kept[2].bytes, original, "after the restored WRITE the servo holds its block again");
  assert.deepEqual(problems, []);
});

// ------------------------------------------------------------------------------- questions
// The page asks what the window asks: before WRITE sends settings the editor could not have set,
// and before a servo put in replaces edits made without a servo that were not saved.

/** Records every question the page opens (its text), from now on. */
async function recordQuestions(page) {
  await page.evaluate(() => {
    window.questionsAsked = [];
    const dialog = document.querySelector("#question-dialog");
    new MutationObserver(() => {
      if (dialog.open) window.questionsAsked.push(document.querySelector("#question-dialog-text").textContent);
    }).observe(dialog, { attributes: true, attributeFilter: ["open"] });
  });
}

async function questionOpen(page) {
  await waitFor(page, () => document.querySelector("#question-dialog").open);
  return page.locator("#question-dialog-text").innerText();
}

/** The default servo's block with one change: odd, a first overload level of 0 % (protection
 * is on), which the editor can't set; else an angle of 120, which it can. */
function changedBlock(odd) {
  const block = Buffer.from(JSON.parse(scenarioText("default.json")).servo.block, "hex");
  if (odd) block[53] = 0;
  else block[4] = block[5] = 120;
  return block;
}

for (const row of [
  { name: "a file's overload level of 0 %, answered No with Escape: nothing is sent", odd: true, answer: "Escape" },
  { name: "a file's overload level of 0 %, answered Yes: sent as servoctl --force sends it", odd: true, answer: "Yes" },
  { name: "a file's angle of 120: no question", odd: false },
]) {
  test(`WRITE asks before settings the editor can't set: ${row.name}`, withDir(async (dir) => {
    writeFileSync(join(dir, "file.svo"), changedBlock(row.odd));
    runServoctl("default.json", ["read", join(dir, "servo.svo")], dir);
    const { page, problems } = await openEditor({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
    await connect(page);
    await waitForEditor(page, 3);
    await recordQuestions(page);
    await page.setInputFiles("#open-file", join(dir, "file.svo"));
    await waitFor(page, () => document.querySelector("#editor-count").textContent === "1 setting differs from the servo");
    await settled(page);

    if (!row.odd) {
      const done = await operate(page, "#write-button");
      assert.ok(done.trace.length > 0);
      assert.deepEqual(await page.evaluate(() => window.questionsAsked), []);
      assert.deepEqual(problems, []);
      return;
    }
    const before = await page.evaluate(() => window.servoprogPage.lastOperation);
    if (row.answer === "Escape") {
      await page.click("#write-button");
      assert.equal(await questionOpen(page),
        "These settings lie outside what the editor can set:\n\nLevel 1 PWM is 0.0 % (allowed: 28.6 % to 100.0 %)\n\nWrite them into the servo anyway?");
      // The safe answer is the one a key press without looking gives.
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "No");
      await page.keyboard.press("Escape");
      await waitFor(page, () => !document.querySelector("#question-dialog").open);
      await settled(page);
      assert.deepEqual(await page.evaluate(() => window.servoprogPage.lastOperation), before, "no WRITE ran");
      // The servo still holds its own settings.
      await operate(page, "#read-button");
      await waitFor(page, () => document.querySelector("#editor-count").hidden);
      assert.deepEqual(await editorLines(page), decodeLines(dir, "servo.svo", 3));
    } else {
      const desktop = runServoctl("default.json", ["write", "--force", join(dir, "file.svo")], dir);
      await page.click("#write-button");
      await questionOpen(page);
      await page.getByRole("button", { name: "Yes", exact: true }).click();
      await waitFor(page, (b) => JSON.stringify(window.servoprogPage.lastOperation) !== JSON.stringify(b), before);
      const { trace, end } = await page.evaluate(() => ({ trace: window.servoprogPage.trace, end: window.servoprogPage.lastOperation.trace[1] }));
      const own = desktop.trace.slice(4);
      assert.deepEqual(answered(unfold(trace.slice(0, end)).slice(-own.length)), answered(own));
      assert.deepEqual(await page.evaluate(() => window.questionsAsked.length), 1);
    }
    assert.deepEqual(problems, []);
  }));
}

test("WRITE refuses settings the editor can't set when nobody said yes to them", async () => {
  const { page, problems } = await openEditor({ hid: { scenario: scenarioText("default.json"), name: "default.json" } });
  await connect(page);
  await waitForEditor(page, 3);
  // The file's bytes handed over as they are: a file removed before the page has read it
  // would be a race with the page, not a test of it.
  await page.setInputFiles("#open-file", { name: "odd.svo", mimeType: "application/octet-stream", buffer: changedBlock(true) });
  await waitFor(page, () => !document.querySelector("#editor-count").hidden);
  await settled(page);
  // Past the page's question, straight into the module, as a script could.
  // The editor's values as given: none changed, so the file's settings as they are.
  const refused = await page.evaluate(async () => window.servoprogPage.callText("page_write_values", ["number", "string", "number"],
    [3, "[]", 0], true));
  assert.equal(refused, "These settings lie outside what the editor can set; nothing was written.");
  const { trace, lines } = await page.evaluate(() => window.servoprogPage.lastOperation);
  assert.equal(trace[1] - trace[0], 0, "nothing went to the adapter");
  assert.equal(lines[1] - lines[0], 0, "no status line");
  assert.deepEqual(problems, []);
});

for (const row of [
  { name: "unsaved edits, Save: the edited bytes are downloaded first", edit: true, answer: "Save" },
  { name: "unsaved edits, Discard: the servo's settings, nothing downloaded", edit: true, answer: "Discard" },
  { name: "no edits: no question", edit: false },
]) {
  test(`a servo put in while editing without one: ${row.name}`, withDir(async (dir) => {
    // The servo put in differs from the factory settings the editing starts from, in a setting
    // and in its name: what SAVE stores must be the edits over the factory's block.
    const scenario = JSON.parse(scenarioText("default.json"));
    const servo = Buffer.from(scenario.servo.block, "hex");
    servo[4] = servo[5] = 150;
    servo.write("OTHER", servo.indexOf("SERVO"), "latin1");
    scenario.servo.block = servo.toString("hex").toUpperCase();
    scenario.servo.present = false;
    writeFileSync(join(dir, "servo.svo"), servo);
    const { page, problems } = await openEditor({ hid: { scenario: JSON.stringify(scenario), name: "empty.json" } });
    await page.click("#connect-button");
    await waitForLines(page, 2);
    await page.selectOption("#edit-kind", "3");
    await page.click("#edit-button");
    await waitForEditor(page, 3);
    await recordQuestions(page);
    const downloads = [];
    page.on("download", (d) => downloads.push(d));
    let edited;
    if (row.edit) {
      const factoryAngle = Number(/\d+$/.exec(await page.locator("#editor-controls .caption").first().innerText())[0]);
      await control(page, "Servo Angle").focus();
      await page.keyboard.press("ArrowRight");
      await waitFor(page, () => document.querySelector("#editor-count").textContent === "1 setting differs from the factory settings");
      writeFileSync(join(dir, "edited.json"), JSON.stringify({ format: "servoprog-profile", version: 1, kind: 3, settings: { angle: factoryAngle + 1 } }));
      assert.equal(servoctlIn(dir, ["import", "edited.json", "edited.svo"]).status, 0);
      edited = readFileSync(join(dir, "edited.svo"));
    }

    await page.evaluate(async () => (await navigator.hid.bench()).insertServo());
    if (row.edit) {
      assert.equal(await questionOpen(page),
        "A servo was put into the adapter. The editor has changes not saved to a file (Servo Angle). " +
        "Save them before the editor shows the servo's settings?");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Save", "nothing lost on a key pressed without looking");
      // The edits stay on screen while the question is open.
      assert.equal(await page.locator("#editor-count").innerText(), "1 setting differs from the factory settings");
      if (row.answer === "Save") {
        const [file] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Save", exact: true }).click()]);
        assert.deepEqual([...readFileSync(await file.path())], [...edited]);
      } else {
        await page.getByRole("button", { name: "Discard", exact: true }).click();
      }
    }
    // The editor is the servo's now: WRITE may send to it, and the marks compare with it.
    await waitFor(page, () => !document.querySelector("#write-button").disabled &&
      document.querySelector("#editor-controls .caption").textContent === "Servo Angle: 150" &&
      document.querySelector("#editor-count").hidden);
    assert.deepEqual(await editorLines(page), decodeLines(dir, "servo.svo", 3));
    assert.equal(downloads.length, row.answer === "Save" ? 1 : 0);
    assert.equal(await page.evaluate(() => window.questionsAsked.length), row.edit ? 1 : 0);
    assert.deepEqual(problems, []);
  }));
}

for (const row of [
  { name: "Cancel keeps the edits", answer: "Cancel" },
  { name: "Escape keeps the edits", answer: "Escape" },
  { name: "Discard starts again from the factory settings", answer: "Discard" },
]) {
  test(`Edit without a servo again over unsaved edits asks first: ${row.name}`, async () => {
    const scenario = JSON.parse(scenarioText("default.json"));
    scenario.servo.present = false;
    const { page, problems } = await openEditor({ hid: { scenario: JSON.stringify(scenario), name: "empty.json" } });
    await page.click("#connect-button");
    await waitForLines(page, 2);
    await page.selectOption("#edit-kind", "3");
    await page.click("#edit-button");
    await waitForEditor(page, 3);
    await control(page, "Servo Angle").focus();
    await page.keyboard.press("ArrowRight");
    const edited = "1 setting differs from the factory settings";
    await waitFor(page, (t) => document.querySelector("#editor-count").textContent === t, edited);
    await recordQuestions(page);

    await page.click("#edit-button");
    assert.equal(await questionOpen(page),
      "The editor has changes not saved to a file (Servo Angle). " +
      "Save them before the editor starts again from a kind-3 servo's factory settings?");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cancel", "nothing lost on a key pressed without looking");
    if (row.answer === "Escape") await page.keyboard.press("Escape");
    else await page.getByRole("button", { name: row.answer, exact: true }).click();
    await waitFor(page, () => !document.querySelector("#question-dialog").open);
    await settled(page);
    if (row.answer === "Discard") {
      await waitFor(page, () => document.querySelector("#editor-count").hidden);
    } else {
      assert.equal(await page.locator("#editor-count").innerText(), edited);
      assert.equal(await page.evaluate(() => window.questionsAsked.length), 1);
    }
    assert.deepEqual(problems, []);
  });
}

// ------------------------------------------------------------------------------------- runner

const server = pageServer(built);
await new Promise((done) => server.listen(0, "127.0.0.1", done));
baseUrl = `http://localhost:${server.address().port}/`;
browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

let failed = 0;
let ran = 0;
for (const { name, body } of tests) {
  if (filter && !name.includes(filter)) continue;
  ran += 1;
  const started = Date.now();
  try {
    await body();
    console.log(`ok      ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED  ${name}\n${String(error?.stack ?? error).replace(/^/gm, "        ")}`);
  }
  for (const context of browser.contexts()) await context.close();
}
await browser.close();
server.close();
console.log(`\n${ran - failed} of ${ran} page tests passed`);
process.exit(failed === 0 ? 0 : 1);
