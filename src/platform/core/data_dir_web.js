// The web reader's data directory: /data in the page's file system, kept in IndexedDB. It is
// read back whole before main() runs, and written through after every file the reader writes.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('morvane-data');
  FS.syncfs(true, function(error) {
    if (error) console.warn('Data directory not read from IndexedDB: ' + error);
    removeRunDependency('morvane-data');
  });
});

// Writes the data directory to IndexedDB: one write at a time, and one more when files changed
// during it. `pending` counts the writes asked for and not yet stored; `written` the stored ones.
Module['morvaneStorage'] = {pending: 0, written: 0, running: false, again: false};
Module['morvanePersist'] = function() {
  const s = Module['morvaneStorage'];
  s.pending++;
  if (s.running) { s.again = true; return; }
  s.running = true;
  const asked = s.pending;
  FS.syncfs(false, function(error) {
    s.running = false;
    if (error) console.warn('Data directory not written to IndexedDB: ' + error);
    else s.written += asked;
    s.pending -= asked;
    if (s.again) { s.again = false; s.pending--; Module['morvanePersist'](); }
  });
};
