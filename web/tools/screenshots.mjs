#!/usr/bin/env node
// Pictures of the built page to look at: on a 1366×768 laptop, and the same screen at 200 %
// zoom (half the CSS pixels, each drawn twice), with the simulated adapter's kind-3 servo read
// and an error line in the log; the editor filled for a servo of each kind; and WRITE's question.
//
//   node web/tools/screenshots.mjs [OUT-DIR]   (default build/web-shots)

import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { pageServer } from "./serve.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const out = resolve(process.argv[2] ?? join(root, "build", "web-shots"));
mkdirSync(out, { recursive: true });
const server = pageServer(join(root, "build", "web"));
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://localhost:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"] });
const scenario = JSON.stringify({ faults: [{ command: 90, nth: 1, effect: "status-0" }] });

for (const shot of [
  { name: "page-1366x768.png", viewport: { width: 1366, height: 768 }, deviceScaleFactor: 1 },
  { name: "page-1366x768-zoom200.png", viewport: { width: 683, height: 384 }, deviceScaleFactor: 2 },
]) {
  const context = await browser.newContext({ viewport: shot.viewport, deviceScaleFactor: shot.deviceScaleFactor });
  await context.addInitScript({ content: readFileSync(join(root, "build", "web", "simhid.js"), "utf8") +
    `;ServoprogSim.installSimulatedHid(${JSON.stringify({ scenario, name: "default.json" })});` });
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(url);
  await page.waitForFunction(() => window.servoprogPage !== undefined, undefined, { polling: 50 });
  await page.click("#connect-button");
  await page.waitForFunction(() => window.servoprogPage.lines.length >= 3, undefined, { polling: 50 });
  await page.click("#read-button");
  await page.click("#default-button");
  await page.waitForFunction(() => window.servoprogPage.lines.length >= 5, undefined, { polling: 50, timeout: 15000 })
    .catch(async (error) => {
      console.error(await page.evaluate(() => JSON.stringify({ lines: window.servoprogPage.lines,
        trace: window.servoprogPage.trace.slice(-12), busy: document.querySelector("#read-button").disabled,
        restore: document.querySelector("#default-button").disabled })));
      throw error;
    });
  await page.locator("#status-log li").last().focus();
  await page.screenshot({ path: join(out, shot.name) });
  await page.screenshot({ path: join(out, shot.name.replace(".png", "-full.png")), fullPage: true });
  await context.close();
}
// The editor filled, for a servo of each kind, with a change marked on the kind-3 one and an
// interlock holding a control.
for (const kind of [{ scenario: "default.json", tag: "kind3" }, { scenario: "kind4-servo.json", tag: "kind4" }]) {
  for (const shot of [
    { name: `editor-${kind.tag}-1366x768.png`, viewport: { width: 1366, height: 768 }, deviceScaleFactor: 1 },
    { name: `editor-${kind.tag}-1366x768-zoom200.png`, viewport: { width: 683, height: 384 }, deviceScaleFactor: 2 },
  ]) {
    const context = await browser.newContext({ viewport: shot.viewport, deviceScaleFactor: shot.deviceScaleFactor });
    const text = readFileSync(join(root, "docs", "scenarios", kind.scenario), "utf8");
    await context.addInitScript({ content: readFileSync(join(root, "build", "web", "simhid.js"), "utf8") +
      `;ServoprogSim.installSimulatedHid(${JSON.stringify({ scenario: text, name: kind.scenario })});` });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.servoprogPage !== undefined, undefined, { polling: 50 });
    await page.click("#connect-button");
    await page.waitForFunction(() => !document.querySelector("#editor-controls").hidden, undefined, { polling: 50 });
    if (kind.tag === "kind3") {
      await page.check("#editor-controls .setting.checkBox:has-text('Narrow Band') input");
      await page.waitForFunction(() => !document.querySelector("#editor-count").hidden, undefined, { polling: 50 });
    }
    await page.evaluate(() => window.servoprogPage.settled());
    await page.locator("#editor").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(out, shot.name) });
    await page.locator("#editor").screenshot({ path: join(out, shot.name.replace(".png", "-panel.png")) });
    await context.close();
  }
}
// The question WRITE asks before it sends a file's settings the editor can't set (a first
// overload level of 0 %).
{
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const text = readFileSync(join(root, "docs", "scenarios", "default.json"), "utf8");
  await context.addInitScript({ content: readFileSync(join(root, "build", "web", "simhid.js"), "utf8") +
    `;ServoprogSim.installSimulatedHid(${JSON.stringify({ scenario: text, name: "default.json" })});` });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.servoprogPage !== undefined, undefined, { polling: 50 });
  await page.click("#connect-button");
  await page.waitForFunction(() => !document.querySelector("#editor-controls").hidden, undefined, { polling: 50 });
  const block = Buffer.from(JSON.parse(text).servo.block, "hex");
  block[53] = 0;
  await page.setInputFiles("#open-file", { name: "odd.svo", mimeType: "application/octet-stream", buffer: block });
  await page.waitForFunction(() => !document.querySelector("#editor-count").hidden, undefined, { polling: 50 });
  await page.evaluate(() => window.servoprogPage.settled());
  await page.click("#write-button");
  await page.waitForFunction(() => document.querySelector("#question-dialog").open, undefined, { polling: 50 });
  await page.screenshot({ path: join(out, "question-write-1366x768.png") });
  await context.close();
}
await browser.close();
server.close();
console.log(`pictures in ${out}`);
