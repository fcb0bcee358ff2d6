// The simulated adapter as a WebHID device: the core's simulator (SimEngine and a scenario) in
// an instance of the module of its own, behind open/close/sendReport and "inputreport" events,
// each reply delivered at the moment the simulator says it is ready. The page's WebHID code
// runs against it unchanged; the headless tests put it behind a stand-in for navigator.hid
// (SimulatedHid), the page's "Simulated adapter" hands it to the page directly.

import { adapterFilter } from "./transport";
import { loadCore, takeText, type CoreModule } from "./core";

/** How often time-driven things of a scenario (timed events, a queue of servos) are looked at. */
const tickMs = 25;

/**
 * Runs one thing at a time once its moment has come on the page's clock. A timer set from
 * another timer's callback is held to at least 4 ms once such timers nest, and every reply's
 * timer is set from the one before it: a 2 ms latency would become 4 ms. A message the page
 * posts to itself is never held back, so the last few milliseconds are waited out with messages
 * (on one channel, kept: making one per reply costs more than the wait it times).
 */
class PreciseTimer {
  private readonly channel = new MessageChannel();
  private due = 0;
  private fn: (() => void) | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    this.channel.port1.onmessage = () => this.check();
  }

  /** Runs fn in dueMs, never at once (the caller is still setting up); false while another waits. */
  start(dueMs: number, fn: () => void): boolean {
    if (this.fn) return false;
    this.fn = fn;
    this.due = performance.now() + dueMs;
    // Far enough ahead, a timer sleeps through most of the wait.
    if (dueMs > 8) this.timer = setTimeout(() => this.check(), dueMs - 5);
    else this.channel.port2.postMessage(null);
    return true;
  }

  get pending(): boolean {
    return this.fn !== null;
  }

  cancel(): void {
    this.fn = null;
    clearTimeout(this.timer);
  }

  private check(): void {
    if (!this.fn) return;
    if (performance.now() < this.due) {
      this.channel.port2.postMessage(null);
      return;
    }
    const fn = this.fn;
    this.fn = null;
    fn();
  }
}

class InputReportEvent extends Event {
  constructor(readonly device: HIDDevice, readonly reportId: number, readonly data: DataView) {
    super("inputreport");
  }
}

class ConnectionEvent extends Event {
  constructor(type: "connect" | "disconnect", readonly device: HIDDevice) {
    super(type);
  }
}

export class SimulatedAdapter extends EventTarget implements HIDDevice {
  readonly vendorId = adapterFilter.vendorId;
  readonly productId = adapterFilter.productId;
  productName = "";
  opened = false;
  /** Told when the adapter is plugged in or pulled out ("connect", "disconnect"). */
  readonly bench = new EventTarget();
  /** Problems the simulation met (a flash image it could not keep, say). */
  readonly problems: string[] = [];
  private core!: CoreModule;
  private buffer = 0;
  private readonly delivery = new PreciseTimer();
  private ticker: ReturnType<typeof setInterval> | undefined;
  private plugged = false;

  private constructor() {
    super();
  }

  /** A bench set up from a scenario file's text; name is the file's, for its messages. */
  static async create(scenarioJson: string, name: string): Promise<SimulatedAdapter> {
    const adapter = new SimulatedAdapter();
    adapter.core = await loadCore({
      servoprogSim: {
        plugged: () => adapter.setPlugged(true),
        pulled: () => adapter.setPlugged(false),
        problem: (text) => { adapter.problems.push(text); },
      },
    });
    const core = adapter.core;
    adapter.buffer = core._malloc(64);
    const error = takeText(core, core.ccall("sim_open", "number", ["string", "string"],
      [scenarioJson, name]) as number);
    if (error) throw new Error(error);
    adapter.productName = takeText(core, core.ccall("sim_product_name", "number", [], []) as number);
    core.ccall("sim_start", null, [], []);
    adapter.ticker = setInterval(() => core.ccall("sim_tick", null, [], []), tickMs);
    return adapter;
  }

  get isPlugged(): boolean {
    return this.plugged;
  }

  /** The user's hand on the bench. */
  removeServo(): void { this.core.ccall("sim_perform", null, ["number"], [0]); }
  insertServo(): void { this.core.ccall("sim_perform", null, ["number"], [1]); }
  pullAdapter(): void { this.core.ccall("sim_perform", null, ["number"], [2]); }
  plugAdapter(): void { this.core.ccall("sim_perform", null, ["number"], [3]); }

  /** Ends the bench: its timers stop. */
  shutDown(): void {
    clearInterval(this.ticker);
    this.delivery.cancel();
    this.opened = false;
  }

  async open(): Promise<void> {
    if (!this.plugged) throw new DOMException("Failed to open the device.", "NotAllowedError");
    this.opened = true;
  }

  async close(): Promise<void> {
    this.opened = false;
  }

  async sendReport(reportId: number, data: BufferSource): Promise<void> {
    if (!this.opened) throw new DOMException("The device must be opened first.", "InvalidStateError");
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
      : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    const report = new Uint8Array(64);
    report[0] = reportId;
    report.set(bytes.subarray(0, 63), 1);
    this.core.HEAPU8.set(report, this.buffer);
    const error = takeText(this.core, this.core.ccall("sim_write", "number", ["number"],
      [this.buffer]) as number);
    if (error) throw new DOMException(`Failed to write the report (${error}).`, "NotAllowedError");
    this.scheduleDelivery();
  }

  private scheduleDelivery(): void {
    if (this.delivery.pending) return;
    const dueMs = this.core.ccall("sim_next_reply_in_ms", "number", [], []) as number;
    if (dueMs < 0) return;
    this.delivery.start(dueMs, () => {
      this.deliver();
      this.scheduleDelivery();
    });
  }

  private deliver(): void {
    while (this.core.ccall("sim_take_ready", "number", ["number"], [this.buffer]) === 1) {
      const report = this.core.HEAPU8.slice(this.buffer, this.buffer + 64);
      if (!this.opened) continue;
      // Byte 0 is the report number: WebHID hands it over apart from the report's data.
      this.dispatchEvent(new InputReportEvent(this, report[0], new DataView(report.buffer, 1, 63)));
    }
  }

  private setPlugged(plugged: boolean): void {
    if (this.plugged === plugged) return;
    this.plugged = plugged;
    if (!plugged) {
      this.opened = false;
      this.delivery.cancel();
    }
    // Told after the module's call that caused it has returned.
    queueMicrotask(() =>
      this.bench.dispatchEvent(new ConnectionEvent(plugged ? "connect" : "disconnect", this)));
  }

  // WebHID's members the page doesn't use.
  oninputreport: ((event: Event) => void) | null = null;
  readonly collections: unknown[] = [];
  async forget(): Promise<void> { await this.close(); }
  async sendFeatureReport(): Promise<void> { throw new DOMException("Not supported", "NotSupportedError"); }
  async receiveFeatureReport(): Promise<DataView> { throw new DOMException("Not supported", "NotSupportedError"); }
}

function matches(filters: HIDDeviceFilter[]): boolean {
  return filters.length === 0 || filters.some((f) =>
    (f.vendorId === undefined || f.vendorId === adapterFilter.vendorId) &&
    (f.productId === undefined || f.productId === adapterFilter.productId));
}

export interface SimulatedHidOptions {
  /** The scenario file's text and name. */
  scenario: string;
  name: string;
  /** Granted before (getDevices() hands it over at load): as on a second visit. */
  granted?: boolean;
}

/**
 * A stand-in for navigator.hid with the simulated adapter as the one device there is: the
 * chooser of requestDevice picks it whenever it is plugged in and the filters take it.
 */
export class SimulatedHid extends EventTarget implements HID {
  private adapter: Promise<SimulatedAdapter> | null = null;
  private granted: boolean;

  constructor(private readonly options: SimulatedHidOptions) {
    super();
    this.granted = options.granted ?? false;
  }

  /** The bench behind it, made on first use (the module is loaded by then). */
  bench(): Promise<SimulatedAdapter> {
    if (!this.adapter) {
      this.adapter = SimulatedAdapter.create(this.options.scenario, this.options.name).then((a) => {
        for (const type of ["connect", "disconnect"])
          a.bench.addEventListener(type, () => {
            if (this.granted) this.dispatchEvent(new ConnectionEvent(type as "connect", a));
          });
        return a;
      });
    }
    return this.adapter;
  }

  async getDevices(): Promise<HIDDevice[]> {
    const adapter = await this.bench();
    return this.granted && adapter.isPlugged ? [adapter] : [];
  }

  async requestDevice(options: { filters: HIDDeviceFilter[] }): Promise<HIDDevice[]> {
    const adapter = await this.bench();
    if (!adapter.isPlugged || !matches(options.filters)) return [];
    this.granted = true;
    return [adapter];
  }

  onconnect: ((event: Event) => void) | null = null;
  ondisconnect: ((event: Event) => void) | null = null;
}

/** Puts the simulated adapter behind navigator.hid (before the page's own scripts run). */
export function installSimulatedHid(options: SimulatedHidOptions): SimulatedHid {
  const hid = new SimulatedHid(options);
  Object.defineProperty(Navigator.prototype, "hid", { configurable: true, get: () => hid });
  return hid;
}
