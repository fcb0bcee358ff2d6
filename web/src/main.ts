// The page: the adapter's button, the simulated adapter, the servo's identity, READ / WRITE /
// DEFAULT with the read-back switch, the status log and the trace download, all over the
// session in the core (session.ts).

import type { BackupDatabase } from "./backups";
import { Editor } from "./editor";
import { PageSession, type Severity } from "./session";
import { SimulatedAdapter } from "./simhid";
import { adapterFilter, onLinux } from "./transport";
import { UpdateView } from "./update";
import scenarios from "servoprog:scenarios";
import udevRule from "servoprog:udev-rule";

function byId<T extends HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no #${id}`);
  return element as T;
}

const ui = {
  indicator: byId<HTMLElement>("adapter-indicator"),
  connect: byId<HTMLButtonElement>("connect-button"),
  noWebHid: byId<HTMLElement>("no-webhid"),
  udev: byId<HTMLElement>("udev"),
  openProblem: byId<HTMLElement>("open-problem"),
  udevRule: byId<HTMLElement>("udev-rule"),
  name: byId<HTMLElement>("servo-name"),
  made: byId<HTMLElement>("servo-made"),
  firmware: byId<HTMLElement>("servo-firmware"),
  read: byId<HTMLButtonElement>("read-button"),
  write: byId<HTMLButtonElement>("write-button"),
  restore: byId<HTMLButtonElement>("default-button"),
  verify: byId<HTMLInputElement>("verify-switch"),
  trace: byId<HTMLButtonElement>("trace-button"),
  scenario: byId<HTMLSelectElement>("scenario-picker"),
  simulate: byId<HTMLButtonElement>("simulate-button"),
  bench: byId<HTMLElement>("bench"),
  benchAdapter: byId<HTMLButtonElement>("bench-adapter"),
  benchServo: byId<HTMLButtonElement>("bench-servo"),
  notices: byId<HTMLElement>("notices"),
  backupList: byId<HTMLUListElement>("backup-list"),
  backupsEmpty: byId<HTMLElement>("backups-empty"),
  log: byId<HTMLOListElement>("status-log"),
};

const state = { adapterReady: false, busy: false, defaultAvailable: true, servoPresent: false };
let update: UpdateView | null = null;
/** Loads a backup into the session's buffer (set once the session is there). */
let restoreBackup: (name: string) => Promise<void> = async () => undefined;
let lastLine: HTMLLIElement | null = null;

function addLine(text: string): void {
  const item = document.createElement("li");
  item.className = "info";
  const span = document.createElement("span");
  span.className = "text";
  span.textContent = text;
  item.append(span);
  // The log scrolls within its own box, and only while the reader is at its end: scrolling the
  // page to each new line would carry the progress bar and the buttons out of view during an
  // update, and would snatch back a reader who scrolled up to an earlier line.
  const log = ui.log;
  const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight < 8;
  log.append(item);
  lastLine = item;
  if (atEnd) log.scrollTop = log.scrollHeight;
}

/** The hint of an error or warning: on hover (title), and to the keyboard and screen readers
 * as the line's own description, shown when the line has the focus. */
function explainLine(text: string, severity: Severity, hint: string): void {
  const item = lastLine;
  if (!item || item.querySelector(".text")?.textContent !== text) return;
  item.className = severity;
  if (!hint) return;
  item.title = hint;
  item.tabIndex = 0;
  const detail = document.createElement("span");
  detail.className = "hint";
  detail.textContent = hint;
  item.append(detail);
  item.setAttribute("aria-label", `${severity}: ${text}. ${hint}`);
}

function notice(text: string): void {
  ui.notices.textContent = text;
}

const editor = new Editor();

function refreshButtons(): void {
  const idle = !state.busy;
  ui.read.disabled = !idle;
  ui.write.disabled = !idle;
  ui.restore.disabled = !idle || !state.defaultAvailable;
  const why = state.busy ? "An operation is running" : "";
  for (const b of [ui.read, ui.write, ui.restore]) b.title = why;
  if (idle && !state.defaultAvailable)
    ui.restore.title = "This servo can't restore its factory parameters";
  // WRITE sends what the editor shows, and only that.
  const writeBlocked = editor.writeBlocker();
  if (idle && writeBlocked) {
    ui.write.disabled = true;
    ui.write.title = writeBlocked;
  }
}
editor.onChange = refreshButtons;

function showAdapter(ready: boolean): void {
  state.adapterReady = ready;
  ui.indicator.dataset.ready = String(ready);
  ui.indicator.textContent = ready ? "Adapter ready" : "No adapter";
}

const identityLabels = [ui.name, ui.made, ui.firmware];

function download(name: string, parts: BlobPart[], type: string): void {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob(parts, { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

/** The backups the session kept in this browser, newest first, each to download. */
async function showBackups(backups: BackupDatabase): Promise<void> {
  const stored = (await backups.list()) ?? [];
  stored.sort((a, b) => b[1] - a[1]);
  ui.backupsEmpty.hidden = stored.length > 0;
  ui.backupList.replaceChildren(...stored.map(([name]) => {
    const item = document.createElement("li");
    const label = document.createElement("code");
    label.textContent = name;
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Download";
    button.setAttribute("aria-label", `Download ${name}`);
    button.addEventListener("click", async () => {
      const bytes = await backups.bytes(name);
      if (bytes) download(name, [new Uint8Array(bytes)], "application/octet-stream");
      else notice(`The backup ${name} can't be read from this browser's storage.`);
    });
    const restore = document.createElement("button");
    restore.type = "button";
    restore.textContent = "Restore";
    restore.setAttribute("aria-label", `Restore ${name}`);
    restore.addEventListener("click", () => void restoreBackup(name));
    item.append(label, restore, button);
    return item;
  }));
}

async function start(): Promise<void> {
  ui.udevRule.textContent = udevRule;
  // A scenario of several adapters is a production run's, which stays on the desktop.
  const single = Object.keys(scenarios).filter((name) => {
    try {
      return !("adapters" in JSON.parse(scenarios[name]));
    } catch {
      return false;
    }
  });
  for (const name of single.sort()) {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name.replace(/\.json$/, "");
    if (name === "default.json") option.selected = true;
    ui.scenario.append(option);
  }

  const session = await PageSession.create({
    line: (text) => addLine(text),
    explained: (text, severity, hint) => explainLine(text, severity, hint),
    state: (name, value) => {
      editor.sessionState(name, value);
      switch (name) {
        case "adapterReady": showAdapter(value !== 0); break;
        case "busy": state.busy = value !== 0; refreshButtons(); break;
        case "defaultAvailable": state.defaultAvailable = value !== 0; refreshButtons(); break;
        case "verify": ui.verify.checked = value !== 0; break;
        case "servoPresent": state.servoPresent = value !== 0; break;
      }
      update?.sessionState(name, value);
    },
    identity: (field, text) => {
      const label = identityLabels[field % 3];
      label.textContent = text || "–";
    },
    notice: (kind, text) => {
      if (kind === "openFailed") {
        if (onLinux()) {
          notice(`${text} On Linux the adapter must be given to your user by servoprog's udev rule: see "Linux: the udev rule" above.`);
          ui.openProblem.textContent = text;
          ui.udev.hidden = false;
        } else {
          notice(`${text} Is another program (servoprog, or another tab) using it?`);
        }
      } else if (kind === "fileError") {
        editor.fileMessage(text);
      } else if (kind === "traceStopped") {
        notice(`The trace stopped: ${text}`);
      } else if (kind === "backupStored") {
        notice(`Backup kept in this browser: ${text}`);
        void showBackups(session.backups);
      } else {
        notice(text);
      }
    },
  }, editor.hooks);
  await editor.attach(session);
  refreshButtons();
  // Seen by the page's tests: the trace, and a way to wait until the page has done what it
  // was asked.
  Object.defineProperty(window, "servoprogPage", { value: session });

  update = new UpdateView(session, {
    button: byId("upf-button"), file: byId("upf-file"), stop: byId("upf-stop"),
    progress: byId("upf-progress"), progressText: byId("upf-progress-text"),
    dialog: byId("model-dialog"), dialogText: byId("model-dialog-text"),
    yes: byId("model-yes"), no: byId("model-no"),
  }, notice);
  restoreBackup = async (name) => {
    const bytes = await session.backups.bytes(name);
    if (!bytes) {
      notice(`The backup ${name} can't be read from this browser's storage.`);
      return;
    }
    // As OPEN loads a file's bytes: into the editor, from where WRITE sends them.
    await session.callText("page_open", ["array", "number"], [bytes, bytes.length], true);
    notice(`Backup ${name} loaded: WRITE sends it to the servo.`);
  };

  ui.read.addEventListener("click", () => void session.read());
  ui.write.addEventListener("click", () => void editor.write());
  ui.restore.addEventListener("click", () => void session.restoreDefaults());
  ui.verify.addEventListener("change", () => void session.setVerify(ui.verify.checked));
  ui.trace.addEventListener("click", async () => {
    download("servoprog-trace.txt", [await session.traceText()], "text/plain");
  });
  void showBackups(session.backups);

  const hid = navigator.hid;
  if (!hid) {
    ui.noWebHid.hidden = false;
    ui.connect.disabled = true;
    ui.connect.title = "This browser has no WebHID";
  } else {
    hid.addEventListener("connect", (e) => void session.deviceArrived((e as HIDConnectionEvent).device));
    hid.addEventListener("disconnect", (e) => void session.deviceRemoved((e as HIDConnectionEvent).device));
    ui.connect.addEventListener("click", async () => {
      try {
        const picked = await hid.requestDevice({ filters: [adapterFilter] });
        if (picked.length === 0) notice("No adapter was chosen.");
        for (const device of picked) await session.deviceArrived(device);
      } catch (error) {
        notice(`The browser refused to show its devices: ${error instanceof Error ? error.message : error}`);
      }
    });
    for (const device of await hid.getDevices()) void session.deviceArrived(device);
  }

  let simulated: SimulatedAdapter | null = null;
  ui.simulate.addEventListener("click", async () => {
    if (simulated) {
      simulated.shutDown();
      await session.deviceRemoved(simulated);
    }
    const name = ui.scenario.value;
    try {
      simulated = await SimulatedAdapter.create(scenarios[name], name);
    } catch (error) {
      notice(`The scenario can't be used: ${error instanceof Error ? error.message : error}`);
      return;
    }
    const bench = simulated;
    bench.bench.addEventListener("connect", () => { if (bench === simulated) void session.deviceArrived(bench); });
    bench.bench.addEventListener("disconnect", () => { if (bench === simulated) void session.deviceRemoved(bench); });
    ui.bench.hidden = false;
    notice(`Simulated adapter: ${name}`);
    if (bench.isPlugged) await session.deviceArrived(bench);
  });
  ui.benchAdapter.addEventListener("click", () => {
    if (!simulated) return;
    if (simulated.isPlugged) simulated.pullAdapter(); else simulated.plugAdapter();
    ui.benchAdapter.textContent = simulated.isPlugged ? "Unplug adapter" : "Plug adapter in";
  });
  ui.benchServo.addEventListener("click", () => {
    if (!simulated) return;
    if (state.servoPresent) simulated.removeServo(); else simulated.insertServo();
  });
}

start().catch((error) => {
  addLine("");
  notice(`The page could not start: ${error instanceof Error ? error.message : error}`);
});

// Offline: the service worker keeps the page's files once it has loaded.
if ("serviceWorker" in navigator && window.isSecureContext)
  navigator.serviceWorker.register("sw.js").catch(() => undefined);
