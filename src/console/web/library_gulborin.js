// SPDX-License-Identifier: GPL-2.0-or-later
// The browser console's side in the page: what web_page.h declares. The page's own script
// (page.js) holds the state these share, as Module.page.
mergeInto(LibraryManager.library, {
  gulborin_sleep__deps: ['$Asyncify'],
  gulborin_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var page = Module.page;
      // The tab is closing: nothing that is put off runs any more, so the game's end runs
      // to its last line within the page's last event.
      if (page.closing) {
        wakeUp(1);
        return;
      }
      page.restIfSilent();
      var timer = null;
      var done = function (value) {
        if (timer !== null) clearTimeout(timer);
        page.wake = null;
        wakeUp(value);
      };
      page.wake = function () { done(1); };
      if (page.events.length) {
        Promise.resolve().then(page.wake);
      } else if (ms >= 0) {
        timer = setTimeout(function () { done(0); }, ms);
      }
    });
  },

  gulborin_take_input__deps: ['malloc'],
  gulborin_take_input: function () {
    var page = Module.page;
    if (!page.events.length) return 0;
    var text = page.events.join('\n');
    page.events.length = 0;
    var size = lengthBytesUTF8(text) + 1;
    var at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
  },

  gulborin_present: function (rgba, width, top, rows) {
    var from = rgba + top * width * 4;
    Module.page.present(HEAPU8.subarray(from, from + rows * width * 4), width, top, rows);
  },

  gulborin_toggle_fill: function () {
    Module.page.toggleFill();
  },

  gulborin_audio_open: function () {
    return Module.page.audioOpen();
  },
  gulborin_audio_frame: function () {
    return Module.page.audioFrame();
  },
  gulborin_audio_write: function (from, samples, count) {
    Module.page.audioWrite(from, HEAPF32.slice(samples >> 2, (samples >> 2) + count));
  },

  // Drive A: is IndexedDB behind the in-memory files, as IDBFS keeps it, with one change to
  // the write-back: what the database holds is known (what was loaded, then what was
  // written), so a write-back puts what changed at once, in the call, instead of reading
  // the database back first. So while the tab closes, when nothing that waits for the
  // database runs any more, the game's own save (its fsync) still reaches the database:
  // the write is sent, and committed, before the page goes.
  //
  // The high score is the one file two tabs of the page both write: each has its own copy of
  // the drive, loaded at its start. So its write-back reads what the database holds now, in
  // the same transaction, and keeps a higher score that another tab stored meanwhile, as the
  // desktop's save keeps one that another copy of the game saved. A closing tab cannot wait
  // for that read: it compares with the stored score as last seen, which every tab tells the
  // others each time it stores one.
  $GulborinDrive__deps: ['$FS', '$IDBFS', 'malloc', 'free'],
  $GulborinDrive: {
    known: null,  // path -> timestamp of what the database holds, or null: read it
    ignored: {},  // path -> true: an entry the drive cannot hold, left in the database
    score: null,  // the stored INV.SCO's bytes as last seen (loaded, read, or told)
    channel: null,  // to the other tabs of the page
    seeScore: function (bytes) {
      if (bytes instanceof Uint8Array) GulborinDrive.score = new Uint8Array(bytes);
    },
    tellScore: function () {
      var channel = GulborinDrive.channel;
      if (channel && GulborinDrive.score) channel.postMessage({ score: GulborinDrive.score });
    },
    listen: function () {
      if (typeof BroadcastChannel === 'undefined' || GulborinDrive.channel) return;
      GulborinDrive.channel = new BroadcastChannel('gulborin-drive');
      GulborinDrive.channel.onmessage = function (e) {
        if (e.data) GulborinDrive.seeScore(e.data.score);
      };
    },
    isScore: function (path) { return /\/INV\.SCO$/i.test(path); },
    // True when the stored file's score is above the one `next` would store.
    keepsHigher: function (stored, next) {
      if (!(stored instanceof Uint8Array)) return false;
      var a = _malloc(stored.length + 1), b = _malloc(next.length + 1);
      HEAPU8.set(stored, a);
      HEAPU8.set(next, b);
      var higher = _gulborin_keeps_higher_score(a, stored.length, b, next.length) !== 0;
      _free(a);
      _free(b);
      return higher;
    },
    // Loads what the database holds into the drive. An entry the drive cannot hold (not a
    // file or a folder, or one that does not read) is left in the database as it is and told;
    // the rest of the drive is there all the same.
    load: function (mount, callback) {
      IDBFS.getRemoteSet(mount, function (error, remote) {
        if (error) return callback(error);
        var paths = Object.keys(remote.entries).sort();
        if (!paths.length) return callback(null);
        var transaction;
        try {
          transaction = remote.db.transaction([IDBFS.DB_STORE_NAME], 'readonly');
        } catch (e) {
          return callback(e);
        }
        var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
        var ignored = [];
        paths.forEach(function (path) {
          IDBFS.loadRemoteEntry(store, path, function (e, entry) {
            var fault = e || (entry && typeof entry === 'object' ? null : new Error('empty'));
            if (!fault) {
              if (GulborinDrive.isScore(path)) GulborinDrive.seeScore(entry.contents);
              IDBFS.storeLocalEntry(path, entry, function (e2) { fault = e2; });
            }
            if (fault) {
              ignored.push(path);
              GulborinDrive.ignored[path] = true;
            }
          });
        });
        transaction.onerror = function (e) {
          e.preventDefault();
          callback(transaction.error || new Error('cannot read the storage'));
        };
        transaction.oncomplete = function () {
          ignored.forEach(function (path) {
            Module.printErr('gulborin: the browser\'s storage holds "' + path + '", which is ' +
              'not a file the drive can read; it is ignored and left as it is');
          });
          callback(null);
        };
      });
    },
    remember: function (mount, callback) {
      IDBFS.getLocalSet(mount, function (error, local) {
        GulborinDrive.known = error ? null : GulborinDrive.stamps(local);
        callback(error);
      });
    },
    stamps: function (set) {
      var stamps = {};
      Object.keys(set.entries).forEach(function (path) {
        var at = set.entries[path]['timestamp'];
        stamps[path] = at instanceof Date ? at.getTime() : Number(at);
      });
      return stamps;
    },
    syncfs: function (mount, populate, callback) {
      var known = GulborinDrive.known;
      var db = IDBFS.dbs[mount.mountpoint];
      if (populate) {
        GulborinDrive.load(mount, function (error) {
          if (error) return callback(error);
          GulborinDrive.remember(mount, callback);
        });
        return;
      }
      if (!known || !db) {
        // Read what the database holds, then write back as ever.
        IDBFS.getRemoteSet(mount, function (error, remote) {
          if (error) return callback(error);
          GulborinDrive.known = GulborinDrive.stamps(remote);
          GulborinDrive.syncfs(mount, false, callback);
        });
        return;
      }
      IDBFS.getLocalSet(mount, function (error, local) {
        if (error) return callback(error);
        var now = GulborinDrive.stamps(local);
        var put = Object.keys(now).filter(function (path) { return known[path] !== now[path]; });
        var gone = Object.keys(known).filter(function (path) {
          return !(path in now) && !GulborinDrive.ignored[path];
        });
        if (!put.length && !gone.length) return callback(null);
        var transaction;
        try {
          transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        } catch (e) {
          GulborinDrive.known = null;
          return callback(e);
        }
        var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
        var failed = null;
        var fail = function (e) { if (e && !failed) failed = e; };
        var closing = Module.page.closing;
        var told = false;  // a score stored: the other tabs are told once it is committed
        var putScore = function (path, entry) {
          IDBFS.storeRemoteEntry(store, path, entry, fail);
          GulborinDrive.seeScore(entry.contents);
          told = true;
        };
        put.sort().forEach(function (path) {
          IDBFS.loadLocalEntry(path, function (e, entry) {
            if (e) return fail(e);
            if (!GulborinDrive.isScore(path) || !entry.contents) {
              return IDBFS.storeRemoteEntry(store, path, entry, fail);
            }
            if (closing) {
              if (!GulborinDrive.keepsHigher(GulborinDrive.score, entry.contents)) putScore(path, entry);
              return;
            }
            IDBFS.loadRemoteEntry(store, path, function (e2, stored) {
              if (e2) return fail(e2);
              if (stored && GulborinDrive.keepsHigher(stored.contents, entry.contents)) {
                GulborinDrive.seeScore(stored.contents);
              } else {
                putScore(path, entry);
              }
            });
          });
        });
        gone.sort().reverse().forEach(function (path) {
          IDBFS.removeRemoteEntry(store, path, fail);
        });
        GulborinDrive.known = now;
        transaction.onerror = function (e) {
          e.preventDefault();
          GulborinDrive.known = null;  // read it back next time
          if (!closing) callback(failed || transaction.error || new Error('write-back failed'));
        };
        transaction.oncomplete = function () {
          if (told) GulborinDrive.tellScore();
          if (!closing) callback(failed);
        };
        if (closing) {
          // Nothing waits any more: sent now, the write is the browser's to finish.
          if (transaction.commit) transaction.commit();
          if (told) GulborinDrive.tellScore();
          callback(failed);
        }
      });
    },
  },

  gulborin_drive_mount__deps: ['$Asyncify', '$FS', '$IDBFS', '$GulborinDrive'],
  gulborin_drive_mount: function (path) {
    var dir = UTF8ToString(path);
    return Asyncify.handleSleep(function (wakeUp) {
      try {
        if (typeof indexedDB === 'undefined' || Module.page.noStorage) throw new Error('none');
        FS.mount(Object.assign({}, IDBFS, { syncfs: GulborinDrive.syncfs }), {}, dir);
      } catch (e) {
        wakeUp(0);
        return;
      }
      FS.syncfs(true, function (error) {
        if (error) {
          try { FS.unmount(dir); } catch (e) {}
          wakeUp(0);
          return;
        }
        GulborinDrive.listen();
        Module.page.drive = { syncing: false, again: false, waiters: [] };
        wakeUp(1);
      });
    });
  },

  // One write-back at a time; one asked for meanwhile follows it.
  gulborin_drive_sync__deps: ['$FS'],
  gulborin_drive_sync: function () {
    var drive = Module.page.drive;
    if (!drive) return;
    if (drive.syncing) {
      drive.again = true;
      return;
    }
    drive.syncing = true;
    FS.syncfs(false, function (error) {
      if (error) Module.printErr('gulborin: cannot write to the browser\'s storage');
      drive.syncing = false;
      if (drive.again) {
        drive.again = false;
        _gulborin_drive_sync();
      } else {
        var waiters = drive.waiters.splice(0);
        waiters.forEach(function (w) { w(); });
        Module.page.synced();
      }
    });
  },

  gulborin_drive_flush__deps: ['$Asyncify'],
  gulborin_drive_flush: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var drive = Module.page.drive;
      if (!drive || !drive.syncing || Module.page.closing) {
        wakeUp(0);
        return;
      }
      drive.waiters.push(function () { wakeUp(0); });
    });
  },

  gulborin_ended: function (status) {
    Module.page.ended(status);
  },
});
