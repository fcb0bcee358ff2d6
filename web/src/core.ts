// The core as WebAssembly (servoprog-core.js and .wasm, loaded by the page's own script tag):
// how an instance is made and called.

/** What the page's transport answers the module's device calls with (see web/bind). */
export interface HidHooks {
  /** Sends one 64-byte report (byte 0 the report number); "" when sent, else why not. */
  send(handle: number, report: Uint8Array): Promise<string>;
  /** The next input report within timeoutMs; "timeout", or "gone" when the device went. */
  read(handle: number, timeoutMs: number): Promise<Uint8Array | string>;
  /** An input report already waiting, or null. */
  takeWaiting(handle: number): Uint8Array | null;
}

/** What the simulator's instance tells its host. */
export interface SimHooks {
  plugged(): void;
  pulled(): void;
  problem(text: string): void;
}

type ArgType = "number" | "string" | "array";

export interface CoreModule {
  ccall(name: string, returns: "number" | "string" | null, argTypes: ArgType[], args: unknown[],
    options?: { async?: boolean }): unknown;
  UTF8ToString(pointer: number): string;
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
}

interface CoreOptions {
  servoprogHid?: HidHooks;
  servoprogSim?: SimHooks;
  servoprogPage?: unknown;
  servoprogBackups?: unknown;
  servoprogEditor?: unknown;
}

declare global {
  // Defined by servoprog-core.js (emscripten's MODULARIZE).
  function createServoprogCore(options: CoreOptions): Promise<CoreModule>;
}

/** Makes an instance of the module; each has its own memory and state. */
export function loadCore(options: CoreOptions): Promise<CoreModule> {
  if (typeof globalThis.createServoprogCore !== "function")
    return Promise.reject(new Error("servoprog-core.js is not loaded"));
  return globalThis.createServoprogCore(options);
}

/** Text the module handed over on its heap (null: none); frees it. */
export function takeText(core: CoreModule, pointer: number): string {
  if (!pointer) return "";
  const text = core.UTF8ToString(pointer);
  core.ccall("web_free_text", null, ["number"], [pointer]);
  return text;
}

/**
 * The one way into the page's instance. A call that waits for the device unwinds the module
 * back to the page (ASYNCIFY), and nothing may enter the module until it has come back: every
 * call, from a click, a timer or a device event, waits here for the one before it.
 */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();
  private pending = 0;

  run<T>(job: () => T | Promise<T>): Promise<T> {
    this.pending += 1;
    const result = this.tail.then(job);
    this.tail = result.then(
      () => { this.pending -= 1; },
      () => { this.pending -= 1; },
    );
    return result;
  }

  /** Jobs queued or running. */
  get length(): number {
    return this.pending;
  }
}
