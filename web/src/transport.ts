// WebHID under the core's HidDevice: the page's end of web/bind/webdevice.cpp. Input reports
// arrive as events whenever the device sends them; each device keeps them in a queue that the
// core's reads take from, so a reply that comes after its read gave up waits there and is
// dropped into the trace as a late answer before the next request, as on the desktop.

import type { HidHooks } from "./core";

/** The adapter's USB identity. */
export const adapterFilter = { vendorId: 0x0471, productId: 0x13aa };

/** The HID driver keeps no more input reports than this; the oldest go first. */
const inputQueueLimit = 64;

interface Entry {
  handle: number;
  device: HIDDevice;
  inputs: Uint8Array[];
  waiter: ((got: Uint8Array | string) => void) | null;
  gone: boolean;
  listener: (event: Event) => void;
}

/** The 64-byte buffer the core knows, from a report as WebHID hands it over. */
export function reportBytes(reportId: number, data: DataView): Uint8Array {
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const report = new Uint8Array(64);
  if (reportId === 0) {
    report.set(bytes.subarray(0, 64));
  } else {
    report[0] = reportId;
    report.set(bytes.subarray(0, 63), 1);
  }
  return report;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

export function onLinux(): boolean {
  return /Linux/.test(navigator.userAgent) && !/CrOS|Android/.test(navigator.userAgent);
}

export class HidTransport {
  private entries = new Map<number, Entry>();
  private nextHandle = 1;

  /** What the module's device calls reach. */
  readonly hooks: HidHooks = {
    send: (handle, report) => this.send(handle, report),
    read: (handle, timeoutMs) => this.read(handle, timeoutMs),
    takeWaiting: (handle) => this.entries.get(handle)?.inputs.shift() ?? null,
  };

  handleOf(device: HIDDevice): number | undefined {
    for (const entry of this.entries.values())
      if (entry.device === device && !entry.gone) return entry.handle;
    return undefined;
  }

  /**
   * Opens a device and starts taking its reports. The handle, and when it can't be opened why
   * not: the core is told of the device either way.
   */
  async attach(device: HIDDevice): Promise<{ handle: number; problem: string }> {
    const known = this.handleOf(device);
    if (known !== undefined) return { handle: known, problem: "" };
    const handle = this.nextHandle++;
    const entry: Entry = {
      handle, device, inputs: [], waiter: null, gone: false,
      listener: (event) => {
        const input = event as HIDInputReportEvent;
        this.arrived(entry, reportBytes(input.reportId, input.data));
      },
    };
    this.entries.set(handle, entry);
    let problem = "";
    try {
      if (!device.opened) await device.open();
      device.addEventListener("inputreport", entry.listener);
    } catch (error) {
      problem = openProblem(device, errorText(error));
    }
    return { handle, problem };
  }

  /** The device went: a read waiting on it ends at once, and it takes no more I/O. */
  detach(device: HIDDevice): number | undefined {
    const handle = this.handleOf(device);
    if (handle === undefined) return undefined;
    const entry = this.entries.get(handle)!;
    entry.gone = true;
    entry.inputs = [];
    device.removeEventListener("inputreport", entry.listener);
    const waiter = entry.waiter;
    entry.waiter = null;
    waiter?.("gone");
    this.entries.delete(handle);
    return handle;
  }

  private arrived(entry: Entry, report: Uint8Array): void {
    if (entry.waiter) {
      const waiter = entry.waiter;
      entry.waiter = null;
      waiter(report);
      return;
    }
    if (entry.inputs.length >= inputQueueLimit) entry.inputs.shift();
    entry.inputs.push(report);
  }

  private async send(handle: number, report: Uint8Array): Promise<string> {
    const entry = this.entries.get(handle);
    if (!entry || entry.gone) return "device unplugged";
    try {
      // As hidapi sends a buffer whose first byte is the report number: the number apart, the
      // 63 bytes after it as the report's data.
      await entry.device.sendReport(report[0], report.slice(1));
      return "";
    } catch (error) {
      return entry.gone ? "device unplugged" : errorText(error);
    }
  }

  private read(handle: number, timeoutMs: number): Promise<Uint8Array | string> {
    const entry = this.entries.get(handle);
    if (!entry || entry.gone) return Promise.resolve("gone");
    const waiting = entry.inputs.shift();
    if (waiting) return Promise.resolve(waiting);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        entry.waiter = null;
        resolve("timeout");
      }, timeoutMs);
      entry.waiter = (got) => {
        clearTimeout(timer);
        resolve(got);
      };
    });
  }
}

/** Why a device could not be opened. */
export function openProblem(device: HIDDevice, reason: string): string {
  return `Adapter found (${device.productName || "HID device"}) but it can't be opened: ` +
    `${reason.replace(/\.$/, "")}.`;
}
