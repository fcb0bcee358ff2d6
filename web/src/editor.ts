// The page's editor: a control for every setting of the servo's kind, built from the core's
// settings tables, with every label, tooltip, value text and change mark as the core words it
// (web/bind/editorapi.cpp). The editor keeps the values its controls show and their undo
// history; WRITE, SAVE and the profile export lay exactly these values over the block in the
// core. OPEN and the profile import read the picked file here and hand its bytes to the core.

import type { PageSession } from "./session";

/** One value of a kind's settings, as the core's settings document lists them. */
interface Value {
  id: number;
  level: number;
  value: number;
}

interface Row {
  id: number;
  control: "trackBar" | "checkBox" | "dropDown" | "spinEdit";
  name: string;
  unit: string;
  range: { low: number; high: number };
  step: number;
  valueTexts: string[];
}

interface Kind {
  number: number;
  code: number;
  page: string;
  settings: Row[];
}

/** What the core says the controls show for the values. */
interface SlotView {
  id: number;
  level: number;
  hidden: boolean;
  enabled: boolean;
  tip: string;
  label: string;
  text: string;
  shown?: string;
  marked: boolean;
  mark?: string;
}

interface View {
  slots: SlotView[];
  count: string;
  countTip: string;
  /** The captions of the settings that differ from what the marks compare with. */
  changed: string[];
}

/** One button of a question; the answer is its value. */
interface Answer {
  value: string;
  label: string;
}

/** A step of the history: the kind and the values before or after it. */
interface Snapshot {
  kind: number;
  values: Value[];
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, props: Partial<HTMLElementTagNameMap[K]> = {},
  ...children: (Node | string)[]): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  Object.assign(e, props);
  e.append(...children);
  return e;
}

function byId<T extends HTMLElement>(id: string): T {
  const e = document.getElementById(id);
  if (!e) throw new Error(`the page has no #${id}`);
  return e as T;
}

/** The largest profile a file may be (as servoctl reads them). */
const MaxProfileBytes = 1024 * 1024;
/** A parameter file's block: OPEN reads no more of a file than this. */
const BlockBytes = 95;

function slotKey(id: number, level: number): string {
  return `${id}.${level}`;
}

export class Editor {
  private kinds = new Map<number, Kind>();
  /** A presence code's kind number, from the core's tables. */
  private numbers = new Map<number, number>();
  private kind = 0;
  private values: Value[] = [];
  private undoStack: Snapshot[] = [];
  private redoStack: Snapshot[] = [];
  /** Values before a drag of a track bar began: the whole drag is one step. */
  private dragBase: Value[] | null = null;
  /** The first values loaded are the history's bottom. */
  private loadedOnce = false;
  private controls = new Map<string, { input: HTMLInputElement | HTMLSelectElement; label: HTMLElement;
    row: HTMLElement; mark: HTMLElement; tip: HTMLElement; unit?: HTMLElement }>();
  private state = { busy: false, servoPresent: false, servoKind: 0, editing: 0 };
  /** Where SAVE and the profile export write, when the browser let the user choose a file. */
  private saveTarget: FileSystemFileHandle | null = null;
  private lastView: View | null = null;

  private readonly ui = {
    panel: byId<HTMLElement>("editor"),
    title: byId<HTMLElement>("editor-title"),
    empty: byId<HTMLElement>("editor-empty"),
    form: byId<HTMLElement>("editor-controls"),
    count: byId<HTMLElement>("editor-count"),
    message: byId<HTMLElement>("editor-message"),
    undo: byId<HTMLButtonElement>("undo-button"),
    redo: byId<HTMLButtonElement>("redo-button"),
    open: byId<HTMLButtonElement>("open-button"),
    openFile: byId<HTMLInputElement>("open-file"),
    save: byId<HTMLButtonElement>("save-button"),
    fileName: byId<HTMLInputElement>("file-name"),
    exportProfile: byId<HTMLButtonElement>("export-button"),
    importProfile: byId<HTMLButtonElement>("import-button"),
    importFile: byId<HTMLInputElement>("import-file"),
    editKind: byId<HTMLSelectElement>("edit-kind"),
    edit: byId<HTMLButtonElement>("edit-button"),
    question: byId<HTMLDialogElement>("question-dialog"),
    questionTitle: byId<HTMLElement>("question-dialog-title"),
    questionText: byId<HTMLElement>("question-dialog-text"),
    questionAnswers: byId<HTMLElement>("question-dialog-answers"),
  };
  /** A servo came while editing without one, and the page is asking about unsaved edits. */
  private takingServo = false;

  /** Called whenever what WRITE may do changes (the page refreshes its buttons). */
  onChange: () => void = () => undefined;

  private session!: PageSession;

  /** What the module calls (Module.servoprogEditor). */
  readonly hooks = {
    loaded: (kind: number, values: string) => this.loaded(kind, JSON.parse(values) as Value[]),
    reference: () => void this.refresh(),
    save: (name: string, bytes: Uint8Array) => this.deliver(name, bytes, "application/octet-stream"),
    // Called from within a call into the module: the question waits until that has returned.
    servoWaiting: () => { setTimeout(() => void this.takeInsertedServo(), 0); },
  };

  async attach(session: PageSession): Promise<void> {
    this.session = session;
    const tables = JSON.parse(await session.callText("editor_tables", [], [])) as { kinds: Kind[] };
    for (const kind of tables.kinds) {
      this.numbers.set(kind.code, kind.number);
      if (kind.page === "none") continue;
      this.kinds.set(kind.number, kind);
      this.ui.editKind.append(element("option", { value: String(kind.number), textContent: `kind ${kind.number}` }));
    }
    this.ui.undo.addEventListener("click", () => void this.undo());
    this.ui.redo.addEventListener("click", () => void this.redo());
    document.addEventListener("keydown", (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      // A text field undoes its own typing.
      if (event.target instanceof HTMLInputElement && event.target.type === "text") return;
      const key = event.key.toLowerCase();
      if (key === "z" && !event.shiftKey) void this.undo();
      else if ((key === "z" && event.shiftKey) || key === "y") void this.redo();
      else return;
      event.preventDefault();
    });
    this.ui.open.addEventListener("click", () => this.ui.openFile.click());
    this.ui.openFile.addEventListener("change", () => void this.openPicked());
    this.ui.save.addEventListener("click", () => void this.save());
    this.ui.exportProfile.addEventListener("click", () => void this.exportProfile());
    this.ui.importProfile.addEventListener("click", () => this.ui.importFile.click());
    this.ui.importFile.addEventListener("change", () => void this.importPicked());
    this.ui.edit.addEventListener("click", () => void this.startAgainWithoutServo(Number(this.ui.editKind.value)));
    this.refreshButtons();
  }

  /** A change of the session's state the editor follows. */
  sessionState(name: string, value: number): void {
    if (name === "busy") this.state.busy = value !== 0;
    else if (name === "servoPresent") this.state.servoPresent = value !== 0;
    else if (name === "servoKind") this.state.servoKind = value;
    else return;
    // The kind beside Edit without a servo follows the servo last seen.
    const seen = this.servoKindNumber();
    if (this.kinds.has(seen)) this.ui.editKind.value = String(seen);
    this.render();
  }

  /** A parameter file or profile that could not be opened, read or written. */
  fileMessage(text: string): void {
    this.ui.message.textContent = text;
    this.ui.message.hidden = text === "";
  }

  /** Why WRITE can't send what the editor shows; "" when it can. */
  writeBlocker(): string {
    if (this.kind === 0) return "Nothing to write yet: READ the servo or OPEN a file first";
    const servoKind = this.servoKindNumber();
    if (!this.state.servoPresent || servoKind === 0) return "No servo recognised: put a servo into the adapter";
    if (servoKind !== this.kind) return `The editor shows a kind-${this.kind} servo's settings; the servo is kind ${servoKind}`;
    return "";
  }

  /** WRITE with what the editor shows; settings the editor could not have set only when the
   * user says yes to them. */
  async write(): Promise<void> {
    const values = JSON.stringify(this.values);
    const question = await this.session.callText("page_write_question", ["number", "string"], [this.kind, values]);
    if (question) {
      const answer = await this.ask("WRITE", question, [{ value: "yes", label: "Yes" }, { value: "no", label: "No" }], "no");
      if (answer !== "yes") return;
    }
    const refused = await this.session.callText("page_write_values", ["number", "string", "number"],
      [this.kind, values, question ? 1 : 0], true);
    this.fileMessage(refused);
  }

  /**
   * A question as a modal dialog; the answer's value. The safe answer has the focus, and is
   * the answer when the dialog closes without one (Escape).
   */
  private ask(title: string, text: string, answers: Answer[], safe: string): Promise<string> {
    const dialog = this.ui.question;
    return new Promise((resolve) => {
      this.ui.questionTitle.textContent = title;
      this.ui.questionText.textContent = text;
      const buttons = answers.map(({ value, label }) => {
        const button = element("button", { type: "button", textContent: label });
        button.addEventListener("click", () => dialog.close(value));
        return button;
      });
      this.ui.questionAnswers.replaceChildren(...buttons);
      dialog.returnValue = "";
      dialog.addEventListener("close", () => resolve(dialog.returnValue || safe), { once: true });
      dialog.showModal();
      buttons[answers.findIndex((a) => a.value === safe)]?.focus();
    });
  }

  /** Unsaved edits made without a servo: what SAVE would store differs from the file's (or
   * the factory's) settings the editor started from or last saved. */
  private unsavedEdits(): string[] {
    return this.state.editing !== 0 ? this.lastView?.changed ?? [] : [];
  }

  /** A servo came while editing without one: its settings replace the editor's, once the user
   * has had the choice to SAVE edits not saved yet. */
  private async takeInsertedServo(): Promise<void> {
    if (this.takingServo) return; // the question open takes the latest servo's block
    this.takingServo = true;
    try {
      const changes = this.unsavedEdits();
      if (changes.length > 0) {
        const answer = await this.ask("Unsaved changes",
          `A servo was put into the adapter. The editor has changes not saved to a file (${changes.join(", ")}). ` +
          "Save them before the editor shows the servo's settings?",
          [{ value: "save", label: "Save" }, { value: "discard", label: "Discard" }], "save");
        if (answer === "save") await this.save();
      }
      this.state.editing = 0;
      await this.session.callText("page_take_inserted_servo", [], []);
      this.render();
    } finally {
      this.takingServo = false;
    }
  }

  // ------------------------------------------------------------------------- values and view

  private loaded(kind: number, values: Value[]): void {
    if (!this.kinds.has(kind)) return;
    const next = values.map(({ id, level, value }) => ({ id, level, value }));
    // A load is one step, unless it shows what the editor already did; a load of another kind
    // starts the history again.
    if (this.loadedOnce && kind === this.kind) {
      if (JSON.stringify(next) !== JSON.stringify(this.values)) {
        this.push(this.undoStack);
        this.redoStack = [];
      }
    } else {
      this.undoStack = [];
      this.redoStack = [];
    }
    this.loadedOnce = true;
    if (kind !== this.kind) this.build(kind, values);
    this.kind = kind;
    this.values = next;
    this.fileMessage("");
    void this.refresh();
  }

  private push(stack: Snapshot[]): void {
    stack.push({ kind: this.kind, values: this.values.map((v) => ({ ...v })) });
  }

  /** Asks the core what the controls show for the values, and shows it. */
  private async refresh(): Promise<void> {
    if (this.kind === 0) return;
    const text = await this.session.callText("editor_view", ["number", "string"], [this.kind, JSON.stringify(this.values)]);
    if (!text) return;
    this.lastView = JSON.parse(text) as View;
    this.render();
  }

  /** The user set one control: the core says what that does to the others. */
  private async change(id: number, level: number, value: number, step: boolean): Promise<void> {
    const before = this.values.map((v) => ({ ...v }));
    const text = await this.session.callText("editor_change", ["number", "string", "number", "number", "number"],
      [this.kind, JSON.stringify(this.values), id, level, value]);
    if (!text) return;
    const after = JSON.parse(text) as Value[];
    if (step && JSON.stringify(after) !== JSON.stringify(this.dragBase ?? before)) {
      this.undoStack.push({ kind: this.kind, values: this.dragBase ?? before });
      this.redoStack = [];
    }
    if (step) this.dragBase = null;
    else if (!this.dragBase) this.dragBase = before;
    this.values = after;
    await this.refresh();
  }

  private async undo(): Promise<void> {
    await this.travel(this.undoStack, this.redoStack);
  }

  private async redo(): Promise<void> {
    await this.travel(this.redoStack, this.undoStack);
  }

  private async travel(from: Snapshot[], to: Snapshot[]): Promise<void> {
    if (!this.available() || from.length === 0) return;
    const step = from.pop()!;
    this.push(to);
    this.values = step.values;
    await this.refresh();
  }

  /** The servo's kind as the core numbers it; 0 for none. */
  private servoKindNumber(): number {
    return this.numbers.get(this.state.servoKind) ?? 0;
  }

  /** Editing is possible: a servo of the shown kind is in, or the page edits without one. */
  private available(): boolean {
    return !this.state.busy && this.kind !== 0 &&
      (this.state.editing !== 0 || (this.state.servoPresent && this.servoKindNumber() === this.kind));
  }

  private unavailableReason(): string {
    if (this.state.busy) return "Not available now: an operation is running.";
    if (this.state.editing !== 0) return "";
    if (!this.state.servoPresent)
      return "Not available now: no servo recognised. Put a servo into the adapter, or choose Edit without a servo, or OPEN a file.";
    if (this.servoKindNumber() !== this.kind)
      return "Not available now: the servo in the adapter is of another kind. READ it to edit its settings.";
    return "";
  }

  // ------------------------------------------------------------------------------- controls

  /** The kind's controls in the order of its values, which is its page's. */
  private build(kind: number, values: Value[]): void {
    const table = this.kinds.get(kind)!;
    this.ui.form.replaceChildren();
    this.controls.clear();
    this.ui.title.textContent = `Settings of a kind-${kind} servo`;
    const rows = new Map(table.settings.map((r) => [r.id, r]));
    for (const v of values) {
      const row = rows.get(v.id)!;
      const key = slotKey(v.id, v.level);
      const id = `setting-${v.id}-${v.level}`;
      let input: HTMLInputElement | HTMLSelectElement;
      const label = element("label", { htmlFor: id, className: "caption" });
      let unit: HTMLElement | undefined;
      switch (row.control) {
        case "trackBar":
          input = element("input", { type: "range", min: String(row.range.low), max: String(row.range.high), step: String(row.step) });
          input.addEventListener("input", () => void this.change(v.id, v.level, Number(input.value), false));
          input.addEventListener("change", () => void this.change(v.id, v.level, Number(input.value), true));
          break;
        case "checkBox":
          input = element("input", { type: "checkbox" });
          input.addEventListener("change", () => void this.change(v.id, v.level, (input as HTMLInputElement).checked ? 1 : 0, true));
          break;
        case "dropDown":
          input = element("select");
          row.valueTexts.forEach((t, i) => input.append(element("option", { value: String(i), textContent: t })));
          input.addEventListener("change", () => void this.change(v.id, v.level, Number(input.value), true));
          break;
        case "spinEdit":
          input = element("input", { type: "number", min: String(row.range.low), max: String(row.range.high), step: String(row.step) });
          unit = element("span", { className: "unit", textContent: row.unit });
          input.addEventListener("change", () => {
            const n = Number((input as HTMLInputElement).value);
            if ((input as HTMLInputElement).value !== "" && Number.isFinite(n) && n >= row.range.low && n <= row.range.high)
              void this.change(v.id, v.level, n, true);
            else
              this.render(); // a number outside the range is not taken: the control shows the value again
          });
          break;
      }
      input.id = id;
      const tip = element("span", { className: "sr-only", id: `${id}-tip` });
      input.setAttribute("aria-describedby", tip.id);
      const mark = element("span", { className: "mark", hidden: true });
      mark.append(element("span", { textContent: "●", ariaHidden: "true" }), element("span", { className: "mark-text", textContent: " changed" }));
      const line = element("div", { className: `setting ${row.control}` });
      if (row.control === "checkBox") line.append(mark, input, label, tip);
      else line.append(mark, label, input, ...(unit ? [unit] : []), tip);
      this.ui.form.append(line);
      this.controls.set(key, { input, label, row: line, mark, tip, unit });
    }
  }

  private render(): void {
    const view = this.lastView;
    this.ui.empty.hidden = this.kind !== 0;
    this.ui.form.hidden = this.kind === 0;
    const why = this.unavailableReason();
    const available = why === "" && this.available();
    this.ui.panel.dataset.available = String(available);
    if (view) {
      for (const slot of view.slots) {
        const c = this.controls.get(slotKey(slot.id, slot.level));
        if (!c) continue;
        const value = this.values.find((v) => v.id === slot.id && v.level === slot.level)?.value ?? 0;
        c.row.hidden = slot.hidden;
        c.label.textContent = slot.label;
        if (c.input instanceof HTMLSelectElement) c.input.value = String(Math.round(value));
        else if (c.input.type === "checkbox") c.input.checked = value !== 0;
        else if (c.input.type === "number") c.input.value = slot.shown ?? String(value);
        else {
          c.input.value = String(Math.round(value));
          c.input.setAttribute("aria-valuetext", slot.text);
        }
        c.input.disabled = !available || !slot.enabled;
        const tip = why && !available ? `${why}\n${slot.tip}` : slot.tip;
        c.input.title = tip;
        c.label.title = tip;
        c.mark.hidden = !slot.marked;
        c.mark.title = slot.mark ?? "";
        c.row.classList.toggle("changed", slot.marked);
        c.tip.textContent = slot.marked ? `${tip} ${slot.mark}.` : tip;
      }
      this.ui.count.textContent = view.count;
      this.ui.count.title = view.countTip;
      this.ui.count.hidden = view.count === "";
    }
    this.refreshButtons();
  }

  private refreshButtons(): void {
    const idle = !this.state.busy;
    const usable = this.available();
    this.ui.undo.disabled = !usable || this.undoStack.length === 0;
    this.ui.redo.disabled = !usable || this.redoStack.length === 0;
    const servoIn = this.state.servoPresent;
    this.ui.edit.disabled = !idle || servoIn;
    this.ui.editKind.disabled = !idle || servoIn;
    this.ui.edit.title = servoIn ? "Not available while a servo is in the adapter: the editor shows its settings"
      : "Prepare a servo's settings at the desk: start from the factory settings or OPEN a file, and SAVE";
    this.ui.open.disabled = !idle;
    this.ui.importProfile.disabled = !idle;
    const nothing = this.kind === 0 ? "Nothing to save yet: READ the servo or OPEN a file first" : "";
    for (const b of [this.ui.save, this.ui.exportProfile]) {
      b.disabled = !idle || nothing !== "";
      b.title = nothing;
    }
    this.onChange();
  }

  // ------------------------------------------------------------------------------ files

  /** The button: editing without a servo starts (again) from the kind's factory settings, once
   * edits not saved yet have been saved or given up; Cancel (and Escape) keeps them. */
  private async startAgainWithoutServo(kind: number): Promise<void> {
    const changes = this.unsavedEdits();
    if (changes.length > 0) {
      const answer = await this.ask("Unsaved changes",
        `The editor has changes not saved to a file (${changes.join(", ")}). ` +
        `Save them before the editor starts again from a kind-${kind} servo's factory settings?`,
        [{ value: "save", label: "Save" }, { value: "discard", label: "Discard" }, { value: "cancel", label: "Cancel" }],
        "cancel");
      if (answer === "cancel") return;
      if (answer === "save") await this.save();
    }
    await this.editWithoutServo(kind);
  }

  private async editWithoutServo(kind: number): Promise<void> {
    this.state.editing = kind;
    await this.session.callText("page_edit_without_servo", ["number"], [kind]);
  }

  private async openPicked(): Promise<void> {
    const file = this.ui.openFile.files?.[0];
    this.ui.openFile.value = "";
    if (!file) return;
    // Without a servo the file is edited as one for the kind chosen beside Edit without a servo.
    if (!this.state.servoPresent && this.state.editing === 0)
      await this.editWithoutServo(Number(this.ui.editKind.value));
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.slice(0, BlockBytes).arrayBuffer());
    } catch (error) {
      this.fileMessage(await this.session.callText("page_open_failed", ["string", "string"],
        [file.name, error instanceof Error ? error.message : String(error)]));
      return;
    }
    this.ui.fileName.value = file.name;
    await this.session.callText("page_open", ["array", "number"], [bytes, bytes.length], true);
  }

  private async chooseTarget(name: string, description: string, extension: string, type: string): Promise<string | null> {
    this.saveTarget = null;
    const picker = (window as unknown as { showSaveFilePicker?: (o: unknown) => Promise<FileSystemFileHandle> }).showSaveFilePicker;
    if (!picker) return name;
    try {
      this.saveTarget = await picker({ suggestedName: name, types: [{ description, accept: { [type]: [extension] } }] });
      return this.saveTarget.name;
    } catch (error) {
      if (error instanceof DOMException && error.name === "AbortError") return null;
      return name; // no picker after all: a download
    }
  }

  private fileName(extension: string): string {
    const typed = this.ui.fileName.value.trim() || "servo.svo";
    return typed.replace(/\.(svo|json)$/i, "") + extension;
  }

  private async save(): Promise<void> {
    const name = await this.chooseTarget(this.fileName(".svo"), "Servo parameters", ".svo", "application/octet-stream");
    if (name === null) return;
    this.fileMessage("");
    const refused = await this.session.callText("page_save", ["string", "number", "string"],
      [name, this.kind, JSON.stringify(this.values)], true);
    if (refused) this.fileMessage(refused);
  }

  /** Hands a file's bytes to the user: into the file they chose, else as a download. */
  private async deliver(name: string, bytes: Uint8Array, type: string): Promise<string> {
    const target = this.saveTarget;
    this.saveTarget = null;
    const data = new Uint8Array(bytes); // a copy the page owns, off the module's heap
    try {
      if (target) {
        const writable = await target.createWritable();
        await writable.write(data);
        await writable.close();
        return "";
      }
      const link = element("a", { href: URL.createObjectURL(new Blob([data], { type })), download: name });
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      return "";
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  }

  private async exportProfile(): Promise<void> {
    const name = await this.chooseTarget(this.fileName(".json"), "Servo profile", ".json", "application/json");
    if (name === null) return;
    const out = JSON.parse(await this.session.callText("page_profile_export", ["number", "string"],
      [this.kind, JSON.stringify(this.values)])) as { text?: string; error?: string };
    if (out.error !== undefined) {
      this.fileMessage(out.error);
      return;
    }
    const failed = await this.deliver(name, new TextEncoder().encode(out.text), "application/json");
    this.fileMessage(failed ? `Can't save file "${name}": ${failed}` : "");
  }

  private async importPicked(): Promise<void> {
    const file = this.ui.importFile.files?.[0];
    this.ui.importFile.value = "";
    if (!file) return;
    let text: string;
    try {
      if (file.size > MaxProfileBytes) throw new Error("it holds more than a profile can (1 MiB)");
      text = await file.text();
    } catch (error) {
      this.fileMessage(`Can't read profile "${file.name}": ${error instanceof Error ? error.message : error}`);
      return;
    }
    const refused = await this.session.callText("page_profile_import", ["string", "string"], [file.name, text], true);
    if (refused) this.fileMessage(refused);
    else if (!this.state.servoPresent) this.state.editing = this.kind;
    this.render();
  }
}
