// Backup of the device's settings to a JSON file, and restore from one:
// the keys that differ are written one at a time, each confirmed from the
// readouts, with the progress shown. The device keeps display values for
// each of its three display pages but shows only the selected page's, so a
// backup holds that one page; a restore selects it first and then writes
// its values into it.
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

  function fileName(settings) {
    var safe = String(settings.model || "device").replace(/[^A-Za-z0-9._-]/g, "_");
    var d = new Date();
    var pad = function (n) {
      return String(n).padStart(2, "0");
    };
    var date = d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
    return "qvm-backup-page" + settings.display_mode + "-" + safe + "-" + date + ".json";
  }

  function pageText(page) {
    return "display page " + page;
  }

  // The settings of a backup file: {values, refused, page}, values the
  // control values by key, refused a text for each value that its setting
  // cannot hold (judged with the units and functions the backup itself
  // sets), page its display page. Throws an Error saying what is wrong with
  // a file that is not a backup.
  function parseBackup(text, current) {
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
    var context = Object.assign({}, current, data.settings);
    Object.keys(data.settings).forEach(function (key) {
      var field = QVM.settings.FIELDS[key];
      if (!field) throw new Error("'" + key + "' is not a setting of the device");
      var raw = data.settings[key];
      var value = Number.isInteger(raw) ? field.parse(field.controlValue(raw), context) : null;
      if (value === null) {
        refused.push({
          key: key,
          text: field.label + " (" + key + "): " + JSON.stringify(raw) + " is not " + field.allowed(context),
        });
        return;
      }
      values[key] = value;
    });
    if (!Object.keys(values).length && !refused.length) throw new Error("it holds no settings");
    return { values: values, refused: refused, page: context.display_mode, context: context };
  }

  // The keys to write, in writing order. A different display page takes
  // every display value along, since those values belong to the page. The
  // link settings only when withLinks.
  function differences(values, current, withLinks) {
    var pageChanges =
      "display_mode" in values &&
      values.display_mode !== QVM.settings.FIELDS.display_mode.controlValue(current.display_mode);
    return QVM.settings.KEYS.filter(function (key) {
      if (!(key in values)) return false;
      if (!withLinks && QVM.settings.LINK_KEYS.indexOf(key) >= 0) return false;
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
    var loaded = null; // the backup last read from a file
    var withLinks = byId("restore-links");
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
      link.download = fileName(settings);
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () {
        URL.revokeObjectURL(link.href);
      }, 1000);
    });

    byId("restore-file").addEventListener("change", function (event) {
      var file = event.target.files[0];
      loaded = null;
      clear();
      if (!file) return;
      file.text().then(function (text) {
        var backup;
        try {
          backup = parseBackup(text, current());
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
        loaded = backup;
        compare();
      });
    });

    // Says which page a backup now would hold.
    function readout(settings) {
      byId("backup-page").textContent = pageText(settings.display_mode);
    }

    withLinks.addEventListener("change", function () {
      if (loaded) compare();
    });

    function clear() {
      pending = null;
      apply.disabled = true;
      diff.replaceChildren();
      progress.value = 0;
    }

    // Lists what the loaded backup changes, once the changes made before it
    // have reached the device (or failed), so that the list is what a
    // restore will write.
    function compare() {
      var backup = loaded;
      clear();
      report("Waiting for the changes on their way…");
      writer.idle().then(function () {
        if (backup !== loaded) return;
        var settings = current();
        if (!settings) {
          report("No settings have been read from the device yet.", true);
          return;
        }
        var keys = differences(backup.values, settings, withLinks.checked);
        var context = Object.assign({}, settings, backup.context);
        keys.forEach(function (key) {
          var item = document.createElement("li");
          item.dataset.key = key;
          var field = QVM.settings.FIELDS[key];
          item.textContent =
            field.label +
            " (" +
            key +
            "): " +
            field.valueText(field.controlValue(settings[key]), settings) +
            " → " +
            field.valueText(backup.values[key], context);
          diff.appendChild(item);
        });
        var linksLeft = withLinks.checked ? [] : differences(backup.values, settings, true).filter(function (key) {
          return keys.indexOf(key) < 0;
        });
        pending = { values: backup.values, keys: keys };
        apply.disabled = keys.length === 0;
        report(
          "This backup holds the values of " +
            pageText(backup.page) +
            "; a restore selects that page first. " +
            (keys.length ? keys.length + " setting(s) differ from the device." : "The device already has these settings.") +
            (linksLeft.length ? " " + linksLeft.length + " link setting(s) differ and are left out unless ticked." : "")
        );
      });
    }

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
      loaded = null;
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

    return { readout: readout };
  };
})((window.QVM = window.QVM || {}));
