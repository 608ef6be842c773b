// Loads the page's scripts one after another. The program serves at most
// five connections at once and closes a further one unanswered, so the
// scripts must not all be fetched in parallel the way a browser fetches
// <script> tags.
(function () {
  "use strict";

  var SCRIPTS = [
    "api.js",
    "readings.js",
    "devices.js",
    "trend.js",
    "live.js",
    "settings-model.js",
    "setting-writer.js",
    "link-cut-dialog.js",
    "question-dialog.js",
    "settings-form.js",
    "backup.js",
    "main.js",
  ];

  function load(index, attempt) {
    if (index === SCRIPTS.length) return;
    var script = document.createElement("script");
    script.src = "/js/" + SCRIPTS[index];
    script.onload = function () {
      load(index + 1, 0);
    };
    // A connection turned away while the program was busy: ask again.
    script.onerror = function () {
      script.remove();
      if (attempt < 5) setTimeout(load, 200, index, attempt + 1);
    };
    document.head.appendChild(script);
  }
  load(0, 0);
})();
