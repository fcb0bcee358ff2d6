// The page's session: the core's AdapterSession in the page's instance of the module (see
// web/bind/pageapi.cpp), the devices it is given, the timers it asks for and what it tells.
// Every call into the module goes through one queue: while a call waits for the device the
// module has unwound to the page, and nothing else may enter it until that call has returned.

import { BackupDatabase } from "./backups";
import { loadCore, SerialQueue, takeText, type CoreModule } from "./core";
import { HidTransport } from "./transport";

export type Severity = "info" | "warning" | "error";
const severities: Severity[] = ["info", "warning", "error"];

/** What the session tells the page. */
export interface SessionView {
  /** A status-log line; problem: a device or setting not as it should be. */
  line(text: string, problem: boolean): void;
  /** Right after an error or warning line: how bad, and what it means and what to do. */
  explained(text: string, severity: Severity, hint: string): void;
  /** A change of state: adapterReady, servoPresent, servoKind, secondKind, busy, verify,
   * defaultAvailable, parametersLoaded, updateProgress. */
  state(name: string, value: number): void;
  /** An identity label: 0 name, 1 made, 2 firmware (3 to 5 the same for a kind-4 servo). */
  identity(field: number, text: string): void;
  /** Where the status log is silent: a device that can't be opened, a backup stored. */
  notice(kind: string, text: string): void;
}

export class PageSession {
  readonly transport = new HidTransport();
  readonly backups = new BackupDatabase();
  /** Every trace line so far, in the desktop's format. */
  readonly trace: string[] = [];
  /** Every status-log line so far. */
  readonly lines: string[] = [];
  /** Where the last operation's trace lines and status lines begin and end in the two lists. */
  lastOperation: { name: string; trace: [number, number]; lines: [number, number] } | null = null;
  private readonly queue = new SerialQueue();
  private core!: CoreModule;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private firstPoll: ReturnType<typeof setTimeout> | undefined;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private pollQueued = false;
  /** Devices that went whose removal the module has not been told of yet. */
  private removed: number[] = [];

  private constructor(private readonly view: SessionView) {}

  /** editor: what the module tells the page's editor (Module.servoprogEditor). */
  static async create(view: SessionView, editor?: unknown): Promise<PageSession> {
    const session = new PageSession(view);
    session.core = await loadCore({
      servoprogHid: session.transport.hooks,
      servoprogBackups: session.backups,
      servoprogEditor: editor,
      servoprogPage: {
        line: (text: string, problem: boolean) => {
          session.lines.push(text);
          view.line(text, problem);
        },
        explained: (text: string, severity: number, hint: string) =>
          view.explained(text, severities[severity] ?? "info", hint),
        state: (name: string, value: number) => view.state(name, value),
        identity: (field: number, text: string) => view.identity(field, text),
        notice: (kind: string, text: string) => view.notice(kind, text),
        timer: (name: string, ms: number) => session.timer(name, ms),
        traceLine: (line: string) => { session.trace.push(line.replace(/\n$/, "")); },
        // A device that went while an operation held the module, told at its next safe point.
        takeRemoved: () => session.removed.shift() ?? 0,
      },
    });
    await session.call("page_start");
    return session;
  }

  private call(name: string, types: ("number" | "string")[] = [], args: unknown[] = []): Promise<void> {
    return this.queue.run(async () => {
      await this.core.ccall(name, null, types, args, { async: true });
    });
  }

  private operation(name: string): Promise<void> {
    return this.queue.run(async () => {
      const trace = this.trace.length;
      const lines = this.lines.length;
      await this.core.ccall(name, null, [], [], { async: true });
      this.lastOperation = { name, trace: [trace, this.trace.length], lines: [lines, this.lines.length] };
    });
  }

  /**
   * A call into the module, in its turn, that returns text (null: none); the text. An
   * operation's trace and status lines are kept as lastOperation, as the buttons' are.
   */
  callText(name: string, types: ("number" | "string" | "array")[], args: unknown[],
    operation = false): Promise<string> {
    return this.queue.run(async () => {
      const trace = this.trace.length;
      const lines = this.lines.length;
      const pointer = await this.core.ccall(name, "number", types, args, { async: true }) as number;
      if (operation)
        this.lastOperation = { name, trace: [trace, this.trace.length], lines: [lines, this.lines.length] };
      return takeText(this.core, pointer);
    });
  }

  /** Resolves once everything asked for so far has been done. */
  settled(): Promise<void> {
    return this.queue.run(() => undefined);
  }

  /** A granted device arrived (or was there at load): opened and handed to the session. */
  deviceArrived(device: HIDDevice): Promise<void> {
    return this.queue.run(async () => {
      if (this.transport.handleOf(device) !== undefined) return;
      const { handle, problem } = await this.transport.attach(device);
      if (problem) this.view.notice("openFailed", problem);
      await this.core.ccall("page_device_added", null,
        ["number", "number", "number", "string", "string"],
        [handle, device.vendorId, device.productId, device.productName, problem], { async: true });
    });
  }

  /** A device went: a read waiting on it ends now; the session hears of it in turn. */
  deviceRemoved(device: HIDDevice): Promise<void> {
    const handle = this.transport.detach(device);
    if (handle === undefined) return Promise.resolve();
    this.removed.push(handle);
    return this.queue.run(async () => {
      this.removed = this.removed.filter((h) => h !== handle);
      await this.core.ccall("page_device_removed", null, ["number"], [handle], { async: true });
    });
  }

  read(): Promise<void> { return this.operation("page_read"); }
  restoreDefaults(): Promise<void> { return this.operation("page_default"); }
  setVerify(on: boolean): Promise<void> { return this.call("page_set_verify", ["number"], [on ? 1 : 0]); }

  /** UPF with the firmware file the user picked; the update's outcome (0: updated). */
  update(name: string, bytes: Uint8Array): Promise<number> {
    return this.withBytes("page_update", bytes, [name]);
  }

  /** Hooks the module reaches as Module[name], beside the session's own. */
  hook(name: string, hooks: unknown): void {
    (this.core as unknown as Record<string, unknown>)[name] = hooks;
  }

  /** An operation on bytes copied into the module's heap (as large as a firmware file: ccall's
   * own copies go on the module's small stack), with texts before them. */
  private withBytes(name: string, bytes: Uint8Array, texts: string[] = []): Promise<number> {
    return this.queue.run(async () => {
      const trace = this.trace.length;
      const lines = this.lines.length;
      const pointer = this.core._malloc(Math.max(bytes.length, 1));
      try {
        this.core.HEAPU8.set(bytes, pointer);
        const types: ("number" | "string")[] = [...texts.map(() => "string" as const), "number", "number"];
        const result = await this.core.ccall(name, "number", types, [...texts, pointer, bytes.length],
          { async: true }) as number;
        this.lastOperation = { name, trace: [trace, this.trace.length], lines: [lines, this.lines.length] };
        return result;
      } finally {
        this.core._free(pointer);
      }
    });
  }

  /** The trace as a file's text, the repeats still counted included. */
  async traceText(): Promise<string> {
    await this.call("page_trace_flush");
    return this.trace.map((l) => l + "\n").join("");
  }

  private timer(name: string, ms: number): void {
    switch (name) {
      case "startPoll":
        this.stopPoll();
        // The first tick once the step that started the poll has returned, then every ms.
        this.firstPoll = setTimeout(() => this.tick(true), 0);
        this.pollTimer = setInterval(() => this.tick(false), ms);
        break;
      case "stopPoll":
        this.stopPoll();
        break;
      case "startInUseRetry":
        clearTimeout(this.retryTimer);
        this.retryTimer = setTimeout(() => void this.call("page_retry_in_use"), ms);
        break;
      case "stopInUseRetry":
        clearTimeout(this.retryTimer);
        break;
    }
  }

  private stopPoll(): void {
    clearTimeout(this.firstPoll);
    clearInterval(this.pollTimer);
  }

  /** A tick that finds one still waiting its turn is dropped, as a busy timer's ticks are. */
  private tick(first: boolean): void {
    if (this.pollQueued) return;
    this.pollQueued = true;
    void this.queue.run(async () => {
      this.pollQueued = false;
      await this.core.ccall("page_poll", null, ["number"], [first ? 1 : 0], { async: true });
    });
  }
}
