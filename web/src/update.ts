// The firmware update (UPF) in the page: the *.sfw file is picked first (a browser opens its file
// chooser only from the user's click, never from the middle of a run), its bytes go to the core,
// and the session's update runs over them as the desktop's does over the file: the same checks,
// the same status lines, the backup before the erase. The model question is a dialog the update
// waits for; Stop is a flag the update reads between two lines. The progress is the session's.

import type { PageSession } from "./session";

/** The core refuses a firmware file larger than this; one byte more is enough for it to say so. */
const maxFirmwareBytes = 1024 * 1024;

export interface UpdateElements {
  button: HTMLButtonElement;
  file: HTMLInputElement;
  stop: HTMLButtonElement;
  progress: HTMLProgressElement;
  progressText: HTMLElement;
  dialog: HTMLDialogElement;
  dialogText: HTMLElement;
  yes: HTMLButtonElement;
  no: HTMLButtonElement;
}

export class UpdateView {
  private busy = false;
  private running = false;
  private stopAsked = false;
  private answer: ((yes: boolean) => void) | null = null;

  constructor(private readonly session: PageSession, private readonly ui: UpdateElements,
    private readonly notice: (text: string) => void) {
    session.hook("servoprogUpdate", {
      confirmModel: (text: string) => this.confirmModel(text),
      stopRequested: () => this.stopAsked,
    });
    ui.button.addEventListener("click", () => {
      if (!this.busy) ui.file.click();
    });
    ui.file.addEventListener("change", () => {
      const file = ui.file.files?.[0];
      // Picking the same file again must start another run.
      ui.file.value = "";
      if (file) void this.run(file);
    });
    ui.stop.addEventListener("click", () => {
      this.stopAsked = true;
      ui.stop.disabled = true;
      this.notice("Stopping the update after the line being written…");
    });
    ui.yes.addEventListener("click", () => ui.dialog.close("yes"));
    ui.no.addEventListener("click", () => ui.dialog.close("no"));
    // Escape or any other close without an answer is No, as on the desktop.
    ui.dialog.addEventListener("close", () => {
      const answer = this.answer;
      this.answer = null;
      answer?.(ui.dialog.returnValue === "yes");
    });
    this.refresh();
  }

  /** The session's state changes the view follows. */
  sessionState(name: string, value: number): void {
    switch (name) {
      case "busy":
        this.busy = value !== 0;
        this.refresh();
        break;
      case "updateProgress":
        this.showProgress(value, `Updating firmware ${value}%`);
        break;
      case "updateTransferFinished":
        this.ui.stop.disabled = true;
        break;
    }
  }

  private refresh(): void {
    this.ui.button.disabled = this.busy || this.running;
    this.ui.button.title = this.ui.button.disabled ? "An operation is running" : "";
    this.ui.stop.hidden = !this.running;
  }

  private showProgress(percent: number, text: string): void {
    // The figure comes after every line, mostly unchanged: the page is redrawn only when it moves.
    if (!this.ui.progress.hidden && this.ui.progress.value === percent && this.ui.progressText.textContent === text)
      return;
    this.ui.progress.hidden = false;
    this.ui.progress.value = percent;
    this.ui.progressText.hidden = false;
    this.ui.progressText.textContent = text;
  }

  private async run(file: File): Promise<void> {
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.slice(0, maxFirmwareBytes + 1).arrayBuffer());
    } catch (error) {
      this.notice(`The firmware file ${file.name} can't be read: ${error instanceof Error ? error.message : error}`);
      return;
    }
    this.running = true;
    this.stopAsked = false;
    this.ui.stop.disabled = false;
    this.ui.progress.hidden = true;
    this.ui.progressText.hidden = true;
    this.refresh();
    try {
      const outcome = await this.session.update(file.name, bytes);
      // The session's figure ends at the last line's start; a run that ended well is whole.
      if (outcome === 0) this.showProgress(100, "Firmware updated 100%");
      else if (!this.ui.progress.hidden)
        this.showProgress(this.ui.progress.value, `Update ended at ${this.ui.progress.value}%`);
    } finally {
      this.running = false;
      this.stopAsked = false;
      this.refresh();
    }
  }

  /** The model question: the dialog, answered Yes or No (closed unanswered: No). */
  private confirmModel(text: string): Promise<boolean> {
    return new Promise((resolve) => {
      this.answer = resolve;
      this.ui.dialogText.textContent = text;
      this.ui.dialog.returnValue = "";
      this.ui.dialog.showModal();
      // No is the safe answer: the key that is pressed without looking.
      this.ui.no.focus();
    });
  }
}
