// Keeps the page's files so that, once loaded, the page works with no network. The build
// names the cache after a hash of the files' contents: a new build is a new cache, and the
// old one goes once the new worker takes over.

declare const SERVOPROG_CACHE: string;
declare const SERVOPROG_FILES: string[];

const worker = globalThis as unknown as ServiceWorkerGlobalScope;

worker.addEventListener("install", (event) => {
  event.waitUntil(
    caches.open(SERVOPROG_CACHE)
      .then((cache) => cache.addAll(SERVOPROG_FILES))
      .then(() => worker.skipWaiting()));
});

worker.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names
        .filter((name) => name.startsWith("servoprog-") && name !== SERVOPROG_CACHE)
        .map((name) => caches.delete(name))))
      .then(() => worker.clients.claim()));
});

worker.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== worker.location.origin) return;
  event.respondWith(
    caches.open(SERVOPROG_CACHE)
      .then((cache) => cache.match(request, { ignoreSearch: true }))
      .then((cached) => cached ?? fetch(request)));
});

export {};
