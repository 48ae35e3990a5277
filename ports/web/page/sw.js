// The offline copy of the page. The cache is named after the build's contents,
// so a new build brings a new cache and the old one is dropped.
'use strict';

const CACHE = '@CACHE_NAME@';
// Each file of the page with the SHA-256 of its bytes, in the form of a
// subresource integrity value.
const FILES = @FILES@;
const START = './';
const START_FILE = 'index.html';

// The page registers this worker once it has loaded, so that its files are in
// the browser's own cache by then: each is taken from there when it is this
// build's (its integrity says so), and fetched afresh only when it is not.
// The first visit downloads each file once.
async function fetchFile(name, integrity) {
  try {
    return await fetch(new Request(name, { cache: 'force-cache', integrity }));
  } catch (error) {
    return fetch(new Request(name, { cache: 'no-cache', integrity }));
  }
}

async function fill() {
  const cache = await caches.open(CACHE);
  await Promise.all(Object.entries(FILES).map(async ([name, integrity]) => {
    // The page's address and its file are the same bytes: fetched once, by
    // the address the browser loaded, and stored under both.
    const response = await fetchFile(name === START_FILE ? START : name, integrity);
    if (!response.ok) {
      throw new Error(name + ': ' + response.status);
    }
    if (name === START_FILE) {
      await cache.put(START, response.clone());
    }
    await cache.put(name, response);
  }));
}

self.addEventListener('install', (event) => {
  event.waitUntil(fill().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith('zandrel-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's own files from the cache first. Nothing else is the worker's:
// the board's API, a live match's event stream and any other address go to
// the network as the page asked for them, never cached or held.
self.addEventListener('fetch', (event) => {
  const scope = new URL(self.registration.scope);
  const url = new URL(event.request.url);
  const name = url.pathname.startsWith(scope.pathname)
    ? url.pathname.slice(scope.pathname.length) : null;
  if (event.request.method !== 'GET' || url.origin !== scope.origin || name === null ||
      (name !== '' && !Object.prototype.hasOwnProperty.call(FILES, name))) {
    return;
  }
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((cached) => cached || fetch(event.request)));
});
