// The servo blocks kept before every WRITE, DEFAULT and update, in the browser's database
// (IndexedDB). The session names and prunes them; this keeps the bytes and the order they were
// stored in.

const dbName = "servoprog";
const storeName = "backups";

interface Stored {
  name: string;
  /** Counts up with every backup stored: the order they came in. */
  place: number;
  bytes: Uint8Array;
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export class BackupDatabase {
  private db: Promise<IDBDatabase> | null = null;

  private open(): Promise<IDBDatabase> {
    if (!this.db) {
      this.db = new Promise((resolve, reject) => {
        if (typeof indexedDB === "undefined") {
          reject(new Error("no IndexedDB"));
          return;
        }
        const r = indexedDB.open(dbName, 1);
        r.onupgradeneeded = () => r.result.createObjectStore(storeName, { keyPath: "name" });
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      this.db.catch(() => { this.db = null; });
    }
    return this.db;
  }

  /** [name, place] of every backup; null when the database can't be reached. */
  async list(): Promise<[string, number][] | null> {
    try {
      const db = await this.open();
      const all = await request(db.transaction(storeName).objectStore(storeName).getAll()) as Stored[];
      return all.map((b) => [b.name, b.place]);
    } catch {
      return null;
    }
  }

  /** Stores a new backup, never over one of the same name; "" when stored, else why not. */
  async add(name: string, bytes: Uint8Array): Promise<string> {
    try {
      const db = await this.open();
      const tx = db.transaction(storeName, "readwrite");
      const store = tx.objectStore(storeName);
      const all = await request(store.getAll()) as Stored[];
      const place = all.reduce((most, b) => Math.max(most, b.place), 0) + 1;
      await request(store.add({ name, place, bytes } satisfies Stored));
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error ?? new Error("the browser's storage refused it"));
      });
      return "";
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  }

  async remove(name: string): Promise<boolean> {
    try {
      const db = await this.open();
      await request(db.transaction(storeName, "readwrite").objectStore(storeName).delete(name));
      return true;
    } catch {
      return false;
    }
  }

  /** A backup's bytes, for a download. */
  async bytes(name: string): Promise<Uint8Array | null> {
    try {
      const db = await this.open();
      const b = await request(db.transaction(storeName).objectStore(storeName).get(name)) as Stored | undefined;
      return b ? b.bytes : null;
    } catch {
      return null;
    }
  }
}
