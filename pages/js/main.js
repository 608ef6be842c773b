// The page: the live panel from the start; the settings once the password
// gate has said yes. The gate only decides what this page shows: the
// program itself does not ask for the password.
(function (QVM) {
  "use strict";

  var READOUT_PERIOD_MS = 1000;
  var MODEL_RETRY_MS = 1000;

  function byId(id) {
    return document.getElementById(id);
  }

  function startSettings() {
    var form = new QVM.SettingsForm(byId("groups"), byId("read-only"));
    var writer = new QVM.SettingWriter(function (key, page, state, reason, value) {
      form.setState(key, state, reason, page, value);
    });
    form.onChange = function (field, value, page) {
      writer.change(field, value, page);
    };
    var latest = null;
    var backup = QVM.startBackup(writer, function () {
      return latest;
    });
    QVM.onLinkChange(function (state) {
      form.lock(state !== "ok");
    });
    // Nothing of the device shown before stays: its changes are no longer
    // sent or followed here, its marks and edits go, and so does a backup
    // or restore under way.
    QVM.onDeviceSwitch(function (slave, before) {
      if (before === null) return;
      writer.reset();
      form.reset();
      backup.reset();
      latest = null;
    });
    // Changes still waiting, a restore among them, would be lost with the
    // page.
    window.addEventListener("beforeunload", function (event) {
      if (!writer.busy()) return;
      event.preventDefault();
      event.returnValue = "";
    });

    function poll() {
      var asked = Date.now();
      var device = QVM.shownDevice();
      QVM.api
        .snapshot()
        .then(function (snapshot) {
          if (device !== QVM.shownDevice()) return;
          latest = snapshot.settings;
          form.update(snapshot.settings, snapshot.readState, snapshot.writes);
          backup.readout(snapshot.settings, snapshot.readState);
          writer.readout(snapshot.writes, asked);
        })
        .catch(function () {
          // The live panel says the connection is lost.
        })
        .finally(function () {
          setTimeout(poll, READOUT_PERIOD_MS);
        });
    }
    poll();
  }

  function startGate() {
    var gate = byId("gate");
    var message = byId("gate-message");
    var opening = false;

    // The form is built from the settings model: until it has come, the
    // gate stays and says why, and asks for it again.
    function openSettings() {
      if (opening) return;
      opening = true;
      (function attempt() {
        QVM.loadSettings().then(
          function () {
            message.textContent = "";
            gate.hidden = true;
            byId("settings").hidden = false;
            byId("settings-title").focus();
            startSettings();
          },
          function (error) {
            message.textContent = "Cannot load the settings' descriptions: " + error.message + ". Trying again…";
            setTimeout(attempt, MODEL_RETRY_MS);
          }
        );
      })();
    }

    gate.addEventListener("submit", function (event) {
      event.preventDefault();
      var password = byId("password");
      byId("unlock").disabled = true;
      message.textContent = "";
      QVM.api
        .checkPassword(password.value)
        .then(function (yes) {
          if (!yes) {
            message.textContent = "Wrong password";
            password.select();
            return;
          }
          password.value = "";
          openSettings();
        })
        .catch(function (error) {
          message.textContent = "Cannot check the password: " + error.message;
        })
        .finally(function () {
          byId("unlock").disabled = false;
        });
    });
  }

  // The scripts load after the page, one by one.
  function start() {
    QVM.startDevices();
    QVM.startLive();
    startGate();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})((window.QVM = window.QVM || {}));
