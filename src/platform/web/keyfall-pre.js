// Runs before the game's main(): the data folder is mounted on IndexedDB and read back first, so
// the player of the last visit comes back. Browsers never run a normal quit, so the folder is
// written back after each durable save the game asks for and when the page is hidden or left.
var Module = typeof Module !== 'undefined' ? Module : {};
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  var folder = '/keyfall-data';
  FS.mkdir(folder);
  FS.mount(IDBFS, {}, folder);
  addRunDependency('keyfall-data');
  FS.syncfs(true, function (error) {
    if (error) console.warn('keyfall: the saved data could not be read: ' + error);
    else console.log('keyfall: saved data loaded');
    removeRunDependency('keyfall-data');
  });
  var writing = false, again = false;
  Module.keyfallSyncData = function () {
    if (writing) { again = true; return; }
    writing = true;
    console.log('keyfall: saving data');
    FS.syncfs(false, function (error) {
      writing = false;
      if (error) console.warn('keyfall: the data could not be saved: ' + error);
      else console.log('keyfall: data saved');
      if (again) { again = false; Module.keyfallSyncData(); }
    });
  };
  window.addEventListener('pagehide', function () { Module.keyfallSyncData(); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') Module.keyfallSyncData();
  });
});
