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
// A value outside its setting's range (what a relay's function change
// leaves behind) is saved with a warning; a restore names it in its unit,
// leaves it out and writes the rest.
//
// A ✓ beside a restored setting is the device's word: the program confirmed
// the write, or a later readout reports the value. A write the program took
// but could not confirm (the device stopped answering) stays "sent, not
// confirmed" until the readouts say more.
//
// A backup names the address of the device it was saved from; a restore
// goes to the device shown, and says so when that is another address.
// Another device shown ends what a backup or restore was doing.
(function (QVM) {
  "use strict";

  var FORMAT = "qvm-configurator-settings";
  var NOT_A_BACKUP = "This file is not a QVM Configurator settings backup.";

  function byId(id) {
    return document.getElementById(id);
  }

  // Every value of a backup is read from the device (a backup is refused
  // while one is not).
  function backupOf(settings, slave) {
    var values = {};
    QVM.settings.KEYS.forEach(function (key) {
      values[key] = settings[key];
    });
    return {
      format: FORMAT,
      version: 1,
      slave: slave,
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

  function fileName(settings, slave) {
    var safe = String(settings.model || "device").replace(/[^A-Za-z0-9._-]/g, "_");
    var d = new Date();
    var pad = function (n) {
      return String(n).padStart(2, "0");
    };
    var date = d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
    return "qvm-backup-address" + slave + "-page" + settings.display_mode + "-" + safe + "-" + date + ".json";
  }

  function pageText(page) {
    return "display page " + page;
  }

  // A readout value as the form shows it: "-5.0 %RH", "Thermostat", "code 9".
  function shown(field, raw, settings) {
    var value = field.controlValue(raw);
    return value === "" ? "code " + raw : field.valueText(value, settings);
  }

  // Why a setting cannot hold a readout value, in the value's unit.
  function outOfRange(field, raw, settings) {
    return shown(field, raw, settings) + (field.type === "select" ? " is not " : " is out of range: it takes ") +
      field.allowed(settings);
  }

  // The values of a readout that their settings cannot hold as the device is now.
  function outsideRange(settings) {
    return QVM.settings.KEYS.filter(function (key) {
      var field = QVM.settings.FIELDS[key];
      return field.parse(field.controlValue(settings[key]), settings) === null;
    }).map(function (key) {
      return names([key]) + ": " + outOfRange(QVM.settings.FIELDS[key], settings[key], settings);
    });
  }

  // The settings of a backup file: {values, refused, unread, marked, page},
  // values the control values by key, refused a text for each value that
  // its setting cannot hold (judged with the units and functions the backup
  // itself sets), unread the keys of values the file does not mark as read
  // (left out of values), marked whether the file marks them at all, page
  // its display page. A refused value is {key, raw, text}. Throws an Error saying what is wrong with a file that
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
          raw: raw,
          text:
            names([key]) + ": " +
            (Number.isInteger(raw) ? outOfRange(field, raw, context) : JSON.stringify(raw) + " is not " + field.allowed(context)),
        });
        return;
      }
      values[key] = value;
    });
    if (!Object.keys(values).length && !refused.length && !unread.length) throw new Error("it holds no settings");
    var slave = Number.isInteger(data.slave) && data.slave >= 1 && data.slave <= 247 ? data.slave : null;
    return {
      values: values, refused: refused, unread: unread, marked: marked, page: context.display_mode, context: context,
      slave: slave,
    };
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
    var restoring = null; // the last restore, while writes of it are not confirmed
    var loaded = null; // the backup last read from a file
    var switches = 0; // counts the devices shown, so that a restore for another one shows nothing
    var comparing = null; // a backup waiting for the device's first readout to be compared with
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
      // Saved all the same: it is what the device holds.
      var outside = outsideRange(settings);
      report(
        outside.length
          ? "Saved with " + count(outside.length, "value") + " outside its setting's range, as the device holds " +
              (outside.length === 1 ? "it" : "them") + "; a restore leaves " + (outside.length === 1 ? "it" : "them") +
              " out: " + outside.join("; ") + "."
          : ""
      );
      var slave = QVM.shownDevice();
      var blob = new Blob([JSON.stringify(backupOf(settings, slave), null, 2) + "\n"], { type: "application/json" });
      var link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = fileName(settings, slave);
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

    // Says which page a backup now would hold, keeps what is not read, and
    // lets a restore see what the device now reports.
    function readout(settings, readState) {
      byId("backup-page").textContent = pageText(settings.display_mode);
      unknown = readState.unknown;
      if (restoring) restoring.readout(settings, readState);
      if (comparing && comparing === loaded) compare();
      comparing = null;
    }

    withLinks.addEventListener("change", function () {
      if (loaded) compare();
    });

    function clear() {
      pending = null;
      restoring = null;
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
          // Compared once the device's settings come.
          report("Waiting for the device's settings…");
          comparing = backup;
          return;
        }
        var keys = differences(backup.values, settings, unknown, withLinks.checked);
        var context = Object.assign({}, settings, backup.context);
        // A value the device holds already needs no write, whatever its
        // range; the readout holds the display values of the page shown now.
        var pageChanges = keys.indexOf("display_mode") >= 0;
        var refused = backup.refused.filter(function (r) {
          return unknown[r.key] || (pageChanges && QVM.settings.DISPLAY_KEYS.indexOf(r.key) >= 0) || r.raw !== settings[r.key];
        });
        refused.forEach(function (r) {
          var item = document.createElement("li");
          item.dataset.refused = r.key;
          item.textContent = r.text + "; left out";
          diff.appendChild(item);
        });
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
        var shownSlave = QVM.shownDevice();
        report(
          (backup.slave !== null && backup.slave !== shownSlave
            ? "This backup was saved from the device at address " + backup.slave + "; a restore writes it to the " +
              "device shown, address " + shownSlave + ". "
            : "") +
            "This backup holds the values of " +
            pageText(backup.page) +
            "; a restore selects that page first. " +
            (keys.length ? keys.length + " setting(s) differ from the device." : "The device already has these settings.") +
            (linksLeft.length
              ? " " + linksLeft.length + " link setting(s) differ and are left out unless ticked: " + names(linksLeft) + "."
              : "") +
            (backup.unread.length ? " " + backup.unread.length + " value(s) were not read from a device and are left out." : "") +
            (refused.length ? " " + refused.length + " value(s) the device cannot hold are left out, listed above." : ""),
          refused.length > 0 && !keys.length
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
    // order, and marks each in the list as it is confirmed or fails. A
    // write that may have reached the device stays open to the readouts.
    function write(job) {
      var generation = switches;
      pending = null;
      loaded = null;
      byId("restore-file").disabled = true;
      progress.max = job.keys.length;
      progress.value = 0;
      report("Writing " + job.keys.length + " settings…");
      var outcomes = {}; // key -> {state: "written", "failed" or "unconfirmed", reason}
      var done = false;
      var mark = function (key) {
        if (generation !== switches) return;
        var item = diff.querySelector('li[data-key="' + key + '"]');
        if (!item) return;
        var o = outcomes[key];
        item.dataset.result = o.state;
        var note = item.querySelector(".result") || item.appendChild(document.createElement("span"));
        note.className = "result";
        note.textContent =
          o.state === "written" ? " ✓" : o.state === "failed" ? " (not written: " + o.reason + ")" : " (sent, not confirmed: " + o.reason + ")";
      };
      var summary = function () {
        if (generation !== switches) return;
        var of = function (state) {
          return job.keys.filter(function (key) {
            return outcomes[key].state === state;
          });
        };
        var written = of("written");
        var failed = of("failed");
        var open = of("unconfirmed");
        var reasons = function (keys) {
          return keys
            .map(function (key) {
              return names([key]) + ": " + outcomes[key].reason;
            })
            .join("; ");
        };
        report(
          "Restored " + written.length + " of " + job.keys.length + " settings." +
            (open.length
              ? " Sent, not confirmed: " + names(open) + "; the device did not confirm them, and they are marked ✓ here " +
                "once it reports their values."
              : "") +
            (failed.length ? " Not written: " + reasons(failed) + "." : "") +
            ((failed.length || open.length) && written.length ? " Written: " + names(written) + "." : ""),
          failed.length + open.length > 0
        );
        if (!open.length) restoring = null;
      };
      var results = job.keys.map(function (key) {
        var field = QVM.settings.FIELDS[key];
        var page = QVM.settings.DISPLAY_KEYS.indexOf(key) >= 0 ? job.page : null;
        return writer.change(field, job.values[key], page).then(function (result) {
          var reason = result.replaced ? "replaced by a later change" : result.reason;
          outcomes[key] = {
            state: result.ok ? "written" : result.unconfirmed ? "unconfirmed" : "failed",
            reason: reason,
          };
          mark(key);
          progress.value += 1;
        });
      });
      // A later readout that reports a value not confirmed is the device's
      // word that it has it.
      restoring = {
        readout: function (settings, readState) {
          if (!done) return;
          var changed = false;
          job.keys.forEach(function (key) {
            var field = QVM.settings.FIELDS[key];
            var onPage = QVM.settings.DISPLAY_KEYS.indexOf(key) < 0 || QVM.settings.pageOf(settings.display_mode) === job.page;
            if (outcomes[key].state !== "unconfirmed" || readState.unknown[key] || key in readState.stale || !onPage) return;
            if (field.controlValue(settings[key]) !== field.expected(job.values[key])) return;
            outcomes[key].state = "written";
            mark(key);
            changed = true;
          });
          if (changed) summary();
        },
      };
      Promise.all(results).then(function () {
        if (generation !== switches) return;
        byId("restore-file").disabled = false;
        done = true;
        summary();
      });
    }

    // Another device is shown: a backup loaded, compared or being restored
    // was for the one before.
    function reset() {
      switches += 1;
      loaded = null;
      unknown = {};
      clear();
      byId("restore-file").value = "";
      byId("restore-file").disabled = false;
      report("");
    }

    return { readout: readout, reset: reset };
  };
})((window.QVM = window.QVM || {}));
