// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps the page's folder so that it plays with no network. Online every file still comes
// from the network, as with no worker at all, so a new build is never hidden behind an old
// one; what is kept is one whole build at a time, named by a hash of its files' contents
// (computed here, from what the host serves), so that a page loaded offline never mixes two
// builds, and a new build replaces the kept one on the first visit that finds it.
'use strict';

var kFiles = ['index.html', 'page.js', 'page.css', 'gulborin.js', 'gulborin.wasm',
  'beeper_worklet.js', 'icon.png', 'manifest.webmanifest', 'sw.js'];
var kPrefix = 'gulborin-';

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), function (b) {
    return b.toString(16).padStart(2, '0');
  }).join('');
}

// A build is kept whole or not at all: the worker may be stopped between two of its files.
function whole(cache) {
  return cache.keys().then(function (requests) { return requests.length === kFiles.length; });
}

// The build the host serves now, kept under its hash unless it is kept already; the other
// builds go once it is whole. A file that cannot be fetched keeps what is kept as it is.
function keep() {
  return Promise.all(kFiles.map(function (name) {
    return fetch(name, { cache: 'no-cache' }).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return response.arrayBuffer().then(function (body) {
        return { name: name, body: body, type: response.headers.get('Content-Type') };
      });
    });
  })).then(function (files) {
    // Each file's name and length go in too, so that no two folders hash alike.
    var parts = [];
    files.forEach(function (file) {
      parts.push(new TextEncoder().encode(file.name + '\0' + file.body.byteLength + '\0'));
      parts.push(new Uint8Array(file.body));
    });
    return new Blob(parts).arrayBuffer().then(function (all) {
      return crypto.subtle.digest('SHA-256', all);
    }).then(function (digest) {
      var name = kPrefix + hex(digest).slice(0, 16);
      return caches.open(name).then(function (cache) {
        return whole(cache).then(function (done) {
          if (done) return name;
          return Promise.all(files.map(function (file) {
            var headers = file.type ? { 'Content-Type': file.type } : {};
            return cache.put(new Request(file.name), new Response(file.body, { headers: headers }));
          })).then(function () { return name; });
        });
      });
    });
  }).then(function (name) {
    return caches.keys().then(function (names) {
      return Promise.all(names.filter(function (other) {
        return other.indexOf(kPrefix) === 0 && other !== name;
      }).map(function (other) { return caches.delete(other); }));
    });
  });
}

// The kept copy of a file of the folder (the folder itself is its index.html).
function kept(request) {
  var scope = new URL(self.registration.scope);
  var url = new URL(request.url);
  var name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (request.mode === 'navigate') name = 'index.html';
  if (kFiles.indexOf(name) < 0) return Promise.resolve(undefined);
  return caches.keys().then(function (names) {
    // The newest whole build: the one kept last, unless its keeping was cut short.
    var builds = names.filter(function (n) { return n.indexOf(kPrefix) === 0; }).reverse();
    var next = function (i) {
      if (i === builds.length) return undefined;
      return caches.open(builds[i]).then(function (cache) {
        return whole(cache).then(function (done) {
          return done ? cache.match(new Request(name)) : next(i + 1);
        });
      });
    };
    return next(0);
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(keep().then(function () { return self.skipWaiting(); }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith(fetch(request).then(function (response) {
    // A visit online: whatever the host now serves becomes what is kept.
    if (request.mode === 'navigate' && response.ok) event.waitUntil(keep().catch(function () {}));
    return response;
  }, function (error) {
    return kept(request).then(function (response) {
      if (!response) throw error;
      return response;
    });
  }));
});
