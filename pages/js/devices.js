// The devices on the line. The header names the device the page shows
// (address, model, port or gateway, state); with more than one device, a
// list on top shows each with its latest reading and state, and choosing
// one shows it. The page follows the device the program shows (the window's
// address box, else the first polled) until the operator chooses one here;
// a change of the program's own choice is followed again.
//
// A switch, either way, says "now showing address N" and tells the live
// panel, the trend and the settings, which drop everything of the device
// before: write marks, what was being typed, the trend. With several
// devices every document is asked for the device shown (?slave=N), so an
// answer can never be another device's.
(function (QVM) {
  "use strict";

  var PERIOD_MS = 2000;
  var NOTICE_MS = 20000;

  function byId(id) {
    return document.getElementById(id);
  }

  var current = null; // the address shown; null until the program has named one
  var picked = null; // the operator's choice in the list, while it is polled
  var programChoice = null; // the device the program shows, as last seen
  var listeners = [];
  var latest = null; // the last list of devices
  var noticeTimer = null;

  // listen(slave, before): the page now shows the device at slave; before
  // is the one shown until now, null for the first device named.
  QVM.onDeviceSwitch = function (listen) {
    listeners.push(listen);
  };

  // The address of the device shown, or null while none is known.
  QVM.shownDevice = function () {
    return current;
  };

  function stateText(device) {
    if (device.state === "answering") return "answering";
    if (device.state === "absent") return "absent since " + device.absentSince;
    return "not answering";
  }

  // r: the readings' texts.
  function readingText(r, device) {
    var reading = device.reading || {};
    var parts = [];
    if (typeof reading.temperature === "number") parts.push(r.temperatureText(reading.temperature, reading.tunit));
    if (typeof reading.humidity === "number") parts.push(r.humidityText(reading.humidity));
    return parts.length ? parts.join(" · ") : "no reading";
  }

  function showHeader(device, port) {
    byId("device-address").textContent = device ? String(device.slave) : "–";
    byId("device-model").textContent = device && device.model ? device.model : "–";
    byId("device-port").textContent = port || "–";
    var state = byId("device-state");
    state.textContent = device ? stateText(device) : "–";
    state.dataset.state = device ? device.state : "";
  }

  function line(parent, className, text) {
    var e = parent.querySelector("." + className) || parent.appendChild(document.createElement("span"));
    e.className = className;
    if (e.textContent !== text) e.textContent = text;
    return e;
  }

  // One button per device, kept across polls so that focus stays.
  function showList(devices) {
    var section = byId("devices");
    section.hidden = devices.length < 2;
    var list = byId("device-list");
    var kept = {};
    Array.prototype.forEach.call(list.children, function (item) {
      kept[item.dataset.slave] = item;
    });
    devices.forEach(function (device, index) {
      var item = kept[device.slave];
      delete kept[device.slave];
      if (!item) {
        item = document.createElement("li");
        item.dataset.slave = device.slave;
        var button = item.appendChild(document.createElement("button"));
        button.type = "button";
        button.dataset.slave = device.slave;
        button.addEventListener("click", function () {
          picked = device.slave;
          if (latest) show(latest);
        });
      }
      if (list.children[index] !== item) list.insertBefore(item, list.children[index] || null);
      var b = item.firstChild;
      b.setAttribute("aria-current", device.slave === current ? "true" : "false");
      line(b, "address", "Address " + device.slave + (device.model ? " · " + device.model : ""));
      line(b, "reading", readingText(QVM.readings, device));
      line(b, "state", stateText(device)).dataset.state = device.state;
    });
    Object.keys(kept).forEach(function (slave) {
      kept[slave].remove();
    });
  }

  function notice(text) {
    var e = byId("device-switch");
    e.textContent = text;
    e.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () {
      e.hidden = true;
    }, NOTICE_MS);
  }

  function show(list) {
    latest = list;
    var devices = Array.isArray(list.devices) ? list.devices : [];
    var has = function (slave) {
      return devices.some(function (d) {
        return d.slave === slave;
      });
    };
    var chosen = devices.filter(function (d) {
      return d.chosen;
    })[0];
    var choice = chosen ? chosen.slave : null;
    // The program's own choice changed (in the window): it is followed.
    if (choice !== programChoice) {
      if (programChoice !== null) picked = null;
      programChoice = choice;
    }
    if (picked !== null && !has(picked)) picked = null;
    var target = picked !== null ? picked : choice;
    // With one device the documents are asked as the program has always
    // answered them.
    QVM.api.showDevice(devices.length > 1 ? target : null);
    if (target !== current && target !== null) {
      var before = current;
      current = target;
      listeners.forEach(function (listen) {
        listen(target, before);
      });
      if (before !== null) notice("Switched devices: now showing address " + target + ".");
    }
    showHeader(
      devices.filter(function (d) {
        return d.slave === current;
      })[0],
      list.port
    );
    showList(devices);
  }

  QVM.startDevices = function () {
    (function poll() {
      // The readings' texts come with the model, before the first list.
      QVM.loadReadings()
        .then(QVM.api.devices)
        .then(show)
        .catch(function () {
          // The live panel says the connection is lost.
        })
        .finally(function () {
          setTimeout(poll, PERIOD_MS);
        });
    })();
  };
})((window.QVM = window.QVM || {}));
