// Backup of the device's settings to a JSON file, and restore from one:
// the keys that differ are written one at a time, each confirmed from the
// readouts, with the progress shown.
(function (QVM) {
  "use strict";

  var FORMAT = "qvm-configurator-settings";
  var NOT_A_BACKUP = "This file is not a QVM Configurator settings backup.";

  function byId(id) {
    return document.getElementById(id);
  }

  function backupOf(settings) {
    var values = {};
    QVM.settings.KEYS.forEach(function (key) {
      values[key] = settings[key];
    });
    return {
      format: FORMAT,
      version: 1,
      model: settings.model,
      firmware: settings.firmware,
      saved: new Date().toISOString(),
      settings: values,
    };
  }

  function fileName(model) {
    var safe = String(model || "device").replace(/[^A-Za-z0-9._-]/g, "_");
    var d = new Date();
    var pad = function (n) {
      return String(n).padStart(2, "0");
    };
    return "qvm-settings-" + safe + "-" + d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + ".json";
  }

  // The settings of a backup file: {values, refused}, values the control
  // values by key, refused a text for each value that its setting cannot
  // hold. Throws an Error saying what is wrong with a file that is not a
  // backup.
  function parseBackup(text) {
    var data;
    try {
      data = JSON.parse(text);
    } catch (e) {
      throw new Error("it is not JSON");
    }
    if (!data || data.format !== FORMAT || data.version !== 1) throw new Error("it has no backup header");
    if (!data.settings || typeof data.settings !== "object" || Array.isArray(data.settings))
      throw new Error("it holds no settings");
    var values = {};
    var refused = [];
    Object.keys(data.settings).forEach(function (key) {
      var field = QVM.settings.FIELDS[key];
      if (!field) throw new Error("'" + key + "' is not a setting of the device");
      var raw = data.settings[key];
      var value = Number.isInteger(raw) ? field.controlValue(raw) : "";
      if (!field.accepts(value)) {
        refused.push({ key: key, text: field.label + " (" + key + "): " + JSON.stringify(raw) + " is not " + field.allowed });
        return;
      }
      values[key] = value;
    });
    if (!Object.keys(values).length && !refused.length) throw new Error("it holds no settings");
    return { values: values, refused: refused };
  }

  // The keys to write, in writing order. A different display page takes
  // every display value along, since those values belong to the page.
  function differences(values, current) {
    var pageChanges =
      "display_mode" in values &&
      values.display_mode !== QVM.settings.FIELDS.display_mode.controlValue(current.display_mode);
    return QVM.settings.KEYS.filter(function (key) {
      if (!(key in values)) return false;
      if (pageChanges && QVM.settings.DISPLAY_KEYS.indexOf(key) >= 0) return true;
      return values[key] !== QVM.settings.FIELDS[key].controlValue(current[key]);
    });
  }

  function report(text, isError) {
    var e = byId("restore-report");
    e.textContent = text;
    e.classList.toggle("error", !!isError);
  }

  // current(): the latest settings readout, or null before the first one.
  QVM.startBackup = function (writer, current) {
    var pending = null; // {values, keys}
    var apply = byId("restore-apply");
    var diff = byId("restore-diff");
    var progress = byId("restore-progress");

    byId("backup").addEventListener("click", function () {
      var settings = current();
      if (!settings) {
        report("No settings have been read from the device yet.", true);
        return;
      }
      var blob = new Blob([JSON.stringify(backupOf(settings), null, 2) + "\n"], { type: "application/json" });
      var link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = fileName(settings.model);
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () {
        URL.revokeObjectURL(link.href);
      }, 1000);
    });

    byId("restore-file").addEventListener("change", function (event) {
      var file = event.target.files[0];
      pending = null;
      apply.disabled = true;
      diff.replaceChildren();
      progress.value = 0;
      if (!file) return;
      file.text().then(function (text) {
        var backup;
        try {
          backup = parseBackup(text);
        } catch (e) {
          report(NOT_A_BACKUP + " (" + file.name + ": " + e.message + ")", true);
          return;
        }
        if (backup.refused.length) {
          backup.refused.forEach(function (r) {
            var item = document.createElement("li");
            item.dataset.refused = r.key;
            item.textContent = r.text;
            diff.appendChild(item);
          });
          report(
            "This backup holds " + backup.refused.length + " value(s) the device cannot hold, listed above; nothing is written.",
            true
          );
          return;
        }
        var values = backup.values;
        var settings = current();
        if (!settings) {
          report("No settings have been read from the device yet.", true);
          return;
        }
        var keys = differences(values, settings);
        keys.forEach(function (key) {
          var item = document.createElement("li");
          item.dataset.key = key;
          var field = QVM.settings.FIELDS[key];
          item.textContent =
            field.label + " (" + key + "): " + field.valueText(field.controlValue(settings[key])) + " → " + field.valueText(values[key]);
          diff.appendChild(item);
        });
        pending = { values: values, keys: keys };
        apply.disabled = keys.length === 0;
        report(keys.length ? keys.length + " setting(s) differ from the device." : "The device already has these settings.");
      });
    });

    apply.addEventListener("click", function () {
      if (!pending) return;
      var job = pending;
      var cuts = job.keys
        .filter(function (key) {
          return QVM.settings.FIELDS[key].linkCutting;
        })
        .map(function (key) {
          return { field: QVM.settings.FIELDS[key], value: job.values[key] };
        });
      apply.disabled = true;
      (cuts.length ? QVM.askLinkCutting(cuts) : Promise.resolve(true)).then(function (yes) {
        if (yes) {
          write(job);
          return;
        }
        apply.disabled = false;
        report("Nothing written.");
      });
    });

    // Writes the keys of a restore one after another.
    function write(job) {
      pending = null;
      byId("restore-file").disabled = true;
      progress.max = job.keys.length;
      progress.value = 0;
      var failed = [];
      var chain = Promise.resolve();
      job.keys.forEach(function (key) {
        chain = chain.then(function () {
          report("Writing " + key + " (" + (progress.value + 1) + " of " + job.keys.length + ")…");
          return writer.change(QVM.settings.FIELDS[key], job.values[key]).then(function (result) {
            if (!result.ok) failed.push(key + " (" + result.reason + ")");
            progress.value += 1;
          });
        });
      });
      chain.then(function () {
        byId("restore-file").disabled = false;
        var done = job.keys.length - failed.length;
        report(
          "Restored " + done + " of " + job.keys.length + " settings." + (failed.length ? " Failed: " + failed.join("; ") + "." : ""),
          failed.length > 0
        );
      });
    }
  };
})((window.QVM = window.QVM || {}));
