// The program's documents. Every call gives up after a few seconds, so
// a program that stopped answering shows as such instead of hanging.
(function (QVM) {
  "use strict";

  var TIMEOUT_MS = 4000;
  var FORM = "application/x-www-form-urlencoded";

  var RETRY_MS = 150;

  // One request; rejects with an Error whose message says why there was no
  // answer, and whether asking again may help.
  function attempt(path, body) {
    var controller = new AbortController();
    var timer = setTimeout(function () {
      controller.abort();
    }, TIMEOUT_MS);
    var init = { cache: "no-store", signal: controller.signal };
    if (body !== undefined) {
      init.method = "POST";
      init.headers = { "Content-Type": FORM };
      init.body = body;
    }
    return fetch(path, init)
      .then(function (response) {
        return response.text().then(function (text) {
          return { status: response.status, text: text };
        });
      })
      .catch(function (error) {
        var timedOut = error.name === "AbortError";
        var failure = new Error(timedOut ? "no answer from the program" : "the program cannot be reached");
        failure.retry = !timedOut;
        throw failure;
      })
      .finally(function () {
        clearTimeout(timer);
      });
  }

  // Resolves with the answer's status and text. The program closes a
  // connection unanswered while it serves five others, so a connection that
  // failed is tried once more; every request here may safely arrive twice.
  function call(path, body) {
    return attempt(path, body).catch(function (error) {
      if (!error.retry) throw error;
      return new Promise(function (resolve) {
        setTimeout(resolve, RETRY_MS);
      }).then(function () {
        return attempt(path, body);
      });
    });
  }

  function parsed(answer) {
    if (answer.status !== 200) throw new Error("the program answered " + answer.status);
    try {
      return JSON.parse(answer.text);
    } catch (e) {
      throw new Error("the program's answer is not readable yet");
    }
  }

  function json(path) {
    return call(path).then(parsed);
  }

  // One sample of the metrics text whose slave label is `slave` (a
  // device's address, or "all" for the line's), or null when it has none.
  function sample(text, name, slave) {
    var found = new RegExp("^" + name + '\\{slave="' + slave + '"[^}]*\\} (\\S+)$', "m").exec(text);
    return found ? Number(found[1]) : null;
  }

  // The device the page shows, by its address; null until the program's
  // list of devices has named one, and meanwhile the program answers for
  // the device it shows itself.
  var shown = null;

  // A document of the device shown.
  function ofDevice(path, slave) {
    return slave === null || slave === undefined ? path : path + "?slave=" + slave;
  }

  QVM.api = {
    // The device the documents below are asked for from now on.
    showDevice: function (slave) {
      shown = slave;
    },
    device: function () {
      return shown;
    },
    // The devices the program polls: {port, devices: [{slave, chosen,
    // state, absentSince, model, firmware, reading: {temperature, tunit,
    // humidity}}]}.
    devices: function () {
      return json("/get_devices.cgi");
    },
    // {temperature, humidity, stateRe1, stateRe2, tunit}
    liveReadings: function () {
      return json(ofDevice("/get_temp_hum.cgi", shown));
    },
    // The link as the program sees it: {answering: whether the device
    // shown answered recently, lost: the share of replies the line loses,
    // 0 to 1, or null before any request}.
    linkState: function () {
      var slave = shown === null ? '[^"]*' : String(shown);
      return call("/metrics").then(function (answer) {
        if (answer.status !== 200) throw new Error("the program answered " + answer.status);
        return {
          answering: sample(answer.text, "qvm_device_answering", slave) === 1,
          lost: sample(answer.text, "qvm_link_replies_lost_ratio", "all"),
        };
      });
    },
    // What each setting means and can hold, and where the form shows it.
    settingsModel: function () {
      return json("/settings-model.json");
    },
    // A function that resolves with make(model) once the settings model
    // has come, fetching it on its first call; a failed fetch is asked for
    // again on the next call.
    modelLoader: function (make) {
      var loading = null;
      return function () {
        if (!loading) {
          loading = QVM.api.settingsModel().then(make, function (error) {
            loading = null;
            throw error;
          });
        }
        return loading;
      };
    },
    // The settings, whether each was read and where each write stands, all
    // of one moment: {settings, readState, writes}. settings: every setting,
    // keyed as the write endpoint takes them; readState: {unknown: {key:
    // true}, stale: {key: age in seconds}}; writes: {key: {state, value,
    // page, age, reason}}, the latest write of each setting, "confirmed"
    // only once a read after the device's answer reported it.
    snapshot: function () {
      return json(ofDevice("/get_settings_snapshot.cgi", shown)).then(function (snapshot) {
        var read = snapshot.read && typeof snapshot.read === "object" ? snapshot.read : {};
        var unknown = {};
        (Array.isArray(read.unknown) ? read.unknown : []).forEach(function (key) {
          unknown[key] = true;
        });
        var stale = read.stale && typeof read.stale === "object" ? read.stale : {};
        var writes = snapshot.writes && typeof snapshot.writes === "object" ? snapshot.writes : {};
        return { settings: snapshot.settings || {}, readState: { unknown: unknown, stale: stale }, writes: writes };
      });
    },
    // True when the program says the password is the web password.
    checkPassword: function (password) {
      return call("/password.cgi", "psw:" + password).then(function (answer) {
        if (answer.status !== 200) throw new Error("the program answered " + answer.status);
        return JSON.parse(answer.text).pswAnswer === "yes";
      });
    },
    // One change for the device at address slave (null: the one the
    // program shows). The body goes as it is: the program reads it
    // undecoded. Resolves with {refused: reason} when the program refused
    // it, else with {}: taken, or no answer, after which it may have been
    // taken.
    write: function (key, value, slave) {
      return call(ofDevice("/setdata.cgi", slave), key + ":" + value).then(
        function (answer) {
          if (answer.status === 200) return {};
          if (answer.status === 503) return { refused: "busy: the program still has many changes waiting; try again" };
          return { refused: answer.text.trim() || "the program answered " + answer.status };
        },
        function () {
          return {};
        }
      );
    },
  };
})((window.QVM = window.QVM || {}));
