// The browser console's side in the page: what web_page.h declares. The page's own script
// (page.js) holds the state these share, as Module.page.
mergeInto(LibraryManager.library, {
  gulborin_sleep__deps: ['$Asyncify'],
  gulborin_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var page = Module.page;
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

  gulborin_present: function (rgba, width, height) {
    Module.page.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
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

  gulborin_drive_mount__deps: ['$Asyncify', '$FS', '$IDBFS'],
  gulborin_drive_mount: function (path) {
    var dir = UTF8ToString(path);
    return Asyncify.handleSleep(function (wakeUp) {
      try {
        if (typeof indexedDB === 'undefined' || Module.page.noStorage) throw new Error('none');
        FS.mount(IDBFS, {}, dir);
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
      if (!drive || !drive.syncing) {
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
