// Keeps the reader's own files (this folder) for a start without the network: each is fetched
// as usual and its latest answer kept; when the server cannot be reached the kept one is used.
// Everything else the page fetches (the API, the content) goes by untouched.
const kept = 'morvane-reader';
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const folder = new URL('./', self.registration.scope).pathname;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin || !url.pathname.startsWith(folder)) {
    return;
  }
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(kept).then((cache) => cache.put(request, copy)));
    }
    return response;
  }).catch(() => caches.match(request).then((answer) => answer || Response.error())));
});
