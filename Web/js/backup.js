// Backup of the device's settings to a JSON file, and restore from one:
// the keys that differ are handed to the program all at once, in writing
// order, and each is confirmed from the readouts, with the progress shown.
// The device keeps display values for each of its three display pages but
// shows only the selected page's, so a backup holds that one page; a
// restore selects it first and then writes its values into it.
//
// A backup holds only values read from the device, and says so in its
// "read" list; a restore writes no value that the list leaves out. A file
// saved before there was such a list is used only once the operator agrees.
(function (QVM) {
  "use strict";

  var FORMAT = "qvm-configurator-settings";
  var NOT_A_BACKUP = "This file is not a QVM Configurator settings backup.";

  function byId(id) {
    return document.getElementById(id);
  }

  // Every value of a backup is read from the device (a backup is refused
  // while one is not).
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
      read: QVM.settings.KEYS.slice(),
    };
  }

  function names(keys) {
    return keys
      .map(function (key) {
        return QVM.settings.FIELDS[key].label + " (" + key + ")";
      })
      .join(", ");
  }

  function count(n, what) {
    return n + " " + what + (n === 1 ? "" : "s");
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

  // The settings of a backup file: {values, refused, unread, marked, page},
  // values the control values by key, refused a text for each value that
  // its setting cannot hold (judged with the units and functions the backup
  // itself sets), unread the keys of values the file does not mark as read
  // (left out of values), marked whether the file marks them at all, page
  // its display page. Throws an Error saying what is wrong with a file that
  // is not a backup.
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
    var marked = "read" in data;
    if (
      marked &&
      !(
        Array.isArray(data.read) &&
        data.read.every(function (key) {
          return typeof key === "string";
        })
      )
    )
      throw new Error("its list of values read from the device is not a list of settings");
    var values = {};
    var refused = [];
    var unread = [];
    var context = Object.assign({}, current, data.settings);
    Object.keys(data.settings).forEach(function (key) {
      var field = QVM.settings.FIELDS[key];
      if (!field) throw new Error("'" + key + "' is not a setting of the device");
      if (marked && data.read.indexOf(key) < 0) {
        unread.push(key);
        return;
      }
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
    if (!Object.keys(values).length && !refused.length && !unread.length) throw new Error("it holds no settings");
    return { values: values, refused: refused, unread: unread, marked: marked, page: context.display_mode, context: context };
  }

  // A file without the list of read values may hold values never read
  // from a device, which an earlier version of this page saved as 0.
  function askUnmarked(name) {
    return QVM.ask({
      title: "Use a backup that does not say which values were read?",
      text:
        name +
        " was saved by an earlier version of the configurator, which also saved settings it had not read from " +
        "the device (as 0). Check every value in the list before writing them.",
      yes: "Use this backup",
    });
  }

  // The keys to write, in writing order. A different display page takes
  // every display value along, since those values belong to the page; so
  // does a value the device has not reported yet. The link settings only
  // when withLinks.
  function differences(values, current, unknown, withLinks) {
    var pageChanges =
      "display_mode" in values &&
      (unknown.display_mode ||
        values.display_mode !== QVM.settings.FIELDS.display_mode.controlValue(current.display_mode));
    return QVM.settings.KEYS.filter(function (key) {
      if (!(key in values)) return false;
      if (!withLinks && QVM.settings.LINK_KEYS.indexOf(key) >= 0) return false;
      if (unknown[key] || (pageChanges && QVM.settings.DISPLAY_KEYS.indexOf(key) >= 0)) return true;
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
    var pending = null; // {values, keys, page}
    var loaded = null; // the backup last read from a file
    var unknown = {}; // the keys of the settings not read yet, as the program last said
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
      var unread = QVM.settings.KEYS.filter(function (key) {
        return unknown[key];
      });
      if (unread.length) {
        report(
          count(unread.length, "setting") + " not read yet: " + names(unread) +
            ". A backup holds only values read from the device; save it once the device has reported them.",
          true
        );
        return;
      }
      report("");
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
        (backup.marked ? Promise.resolve([]) : askUnmarked(file.name)).then(function (yes) {
          if (event.target.files[0] !== file) return;
          if (!yes) {
            report("Backup not used; nothing written.");
            return;
          }
          loaded = backup;
          compare();
        });
      });
    });

    // Says which page a backup now would hold, and keeps what is not read.
    function readout(settings, readState) {
      byId("backup-page").textContent = pageText(settings.display_mode);
      unknown = readState.unknown;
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
        var keys = differences(backup.values, settings, unknown, withLinks.checked);
        var context = Object.assign({}, settings, backup.context);
        keys.forEach(function (key) {
          var item = document.createElement("li");
          item.dataset.key = key;
          var field = QVM.settings.FIELDS[key];
          var now = unknown[key] ? "not read yet" : field.valueText(field.controlValue(settings[key]), settings);
          item.textContent = field.label + " (" + key + "): " + now + " → " + field.valueText(backup.values[key], context);
          diff.appendChild(item);
        });
        backup.unread.forEach(function (key) {
          var item = document.createElement("li");
          item.dataset.unread = key;
          item.textContent =
            QVM.settings.FIELDS[key].label + " (" + key + "): not read from a device when saved; left as it is";
          diff.appendChild(item);
        });
        var linksLeft = withLinks.checked ? [] : differences(backup.values, settings, unknown, true).filter(function (key) {
          return keys.indexOf(key) < 0;
        });
        var page = "display_mode" in backup.values ? Number(backup.values.display_mode) : settings.display_mode;
        pending = { values: backup.values, keys: keys, page: QVM.settings.pageOf(page) };
        apply.disabled = keys.length === 0;
        report(
          "This backup holds the values of " +
            pageText(backup.page) +
            "; a restore selects that page first. " +
            (keys.length ? keys.length + " setting(s) differ from the device." : "The device already has these settings.") +
            (linksLeft.length ? " " + linksLeft.length + " link setting(s) differ and are left out unless ticked." : "") +
            (backup.unread.length ? " " + backup.unread.length + " value(s) were not read from a device and are left out." : "")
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

    // Hands every key of a restore to the program at once, in writing
    // order, and marks each in the list as it is confirmed or fails.
    function write(job) {
      pending = null;
      loaded = null;
      byId("restore-file").disabled = true;
      progress.max = job.keys.length;
      progress.value = 0;
      report("Writing " + job.keys.length + " settings…");
      var results = job.keys.map(function (key) {
        var field = QVM.settings.FIELDS[key];
        var page = QVM.settings.DISPLAY_KEYS.indexOf(key) >= 0 ? job.page : null;
        return writer.change(field, job.values[key], page).then(function (result) {
          var reason = result.replaced ? "replaced by a later change" : result.reason;
          var item = diff.querySelector('li[data-key="' + key + '"]');
          if (item) {
            item.dataset.result = result.ok ? "written" : "failed";
            item.appendChild(document.createTextNode(result.ok ? " ✓" : " (not written: " + reason + ")"));
          }
          progress.value += 1;
          return { key: key, ok: result.ok, reason: reason };
        });
      });
      Promise.all(results).then(function (all) {
        byId("restore-file").disabled = false;
        var failed = all.filter(function (r) {
          return !r.ok;
        });
        var written = all.filter(function (r) {
          return r.ok;
        });
        report(
          "Restored " + written.length + " of " + all.length + " settings." +
            (failed.length
              ? " Not written: " +
                failed
                  .map(function (r) {
                    return names([r.key]) + ": " + r.reason;
                  })
                  .join("; ") +
                "." +
                (written.length ? " Written: " + names(written.map(function (r) { return r.key; })) + "." : "")
              : ""),
          failed.length > 0
        );
      });
    }

    return { readout: readout };
  };
})((window.QVM = window.QVM || {}));
