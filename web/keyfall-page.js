// The page around the game: the canvas, the game's log to the console, and the options of the
// address (?args=--play%20S2 passes command-line options to the game).
(function () {
  var canvas = document.getElementById('canvas');
  var status = document.getElementById('status');
  ['contextmenu', 'selectstart', 'dragstart'].forEach(function (name) {
    canvas.addEventListener(name, function (e) { e.preventDefault(); });
  });
  // Pinch and double-tap zoom of the page itself stay off on every browser.
  document.addEventListener('gesturestart', function (e) { e.preventDefault(); });
  document.addEventListener('touchmove', function (e) { e.preventDefault(); }, { passive: false });
  var args = new URLSearchParams(location.search).get('args');
  window.Module = {
    canvas: canvas,
    arguments: args ? args.split(' ').filter(Boolean) : [],
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    setStatus: function (text) { status.textContent = text; status.style.display = text ? 'block' : 'none'; },
    onRuntimeInitialized: function () { status.style.display = 'none'; },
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
