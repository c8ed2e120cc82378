// The page around the game: the canvas, the game's log to the console, and the options of the
// address (?args=--play%20S2 passes command-line options to the game), and "Add a song": a MIDI
// file the player picks is imported and played as a file dropped on the desktop window.
(function () {
  var canvas = document.getElementById('canvas');
  var status = document.getElementById('status');
  ['contextmenu', 'selectstart', 'dragstart'].forEach(function (name) {
    canvas.addEventListener(name, function (e) { e.preventDefault(); });
  });
  // Pinch and double-tap zoom of the page itself stay off on every browser.
  document.addEventListener('gesturestart', function (e) { e.preventDefault(); });
  document.addEventListener('touchmove', function (e) { e.preventDefault(); }, { passive: false });
  var addSong = document.getElementById('add-song');
  var picker = document.getElementById('add-song-file');
  // A name of the picked folder's own: no folder parts, no leading dots, no control characters.
  function safeName(name) {
    var chars = Array.from(String(name).replace(/[\u0000-\u001f\u007f\/\\:*?"<>|]/g, '_').replace(/^[.\s]+/, ''));
    var dot = chars.lastIndexOf('.');
    var ext = dot > 0 && chars.length - dot <= 6 ? chars.slice(dot) : [];
    if (chars.length > 120) chars = chars.slice(0, 120 - ext.length).concat(ext);
    return chars.length ? chars.join('') : 'song.mid';
  }
  picker.addEventListener('change', function () {
    var file = picker.files && picker.files[0];
    picker.value = '';  // the same file picked again is a new pick
    if (!file) return;
    file.arrayBuffer().then(function (bytes) {
      var folder = '/keyfall-picked';
      var name = safeName(file.name);
      try { Module.FS.mkdir(folder); } catch (e) { /* already there */ }
      Module.FS.writeFile(folder + '/' + name, new Uint8Array(bytes));
      console.log('keyfall: picked ' + name + ' (' + bytes.byteLength + ' bytes)');
      if (!Module.ccall('keyfall_file_picked', 'number', ['string'], [name])) console.warn('keyfall: the game did not take ' + name);
    }).catch(function (error) {
      console.warn('keyfall: the picked file could not be read: ' + error);
    });
  });
  var args = new URLSearchParams(location.search).get('args');
  window.Module = {
    canvas: canvas,
    arguments: args ? args.split(' ').filter(Boolean) : [],
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    setStatus: function (text) { status.textContent = text; status.style.display = text ? 'block' : 'none'; },
    onRuntimeInitialized: function () { status.style.display = 'none'; },
    keyfallOnHome: function (onHome) { addSong.classList.toggle('shown', onHome); },
    onAbort: function (what) { status.textContent = 'The game stopped: ' + what; status.style.display = 'block'; },
    // The AudioContext starts suspended: the first touch (or key) resumes it.
    preRun: [function () {
      var resume = function () {
        var context = Module.SDL2 && Module.SDL2.audioContext;
        if (context && context.state !== 'running') context.resume();
      };
      ['touchstart', 'touchend', 'mousedown', 'keydown'].forEach(function (name) {
        window.addEventListener(name, resume, { capture: true, passive: true });
      });
    }]
  };
})();
