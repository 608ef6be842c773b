// The live panel: asks for the readings once a second, shows them with the
// relay states, feeds the trend, and keeps the state of the link to the
// device and to the program, which a banner shows wherever the operator is.
//
// A reading is 9999 while its own register group's latest read failed; so
// a 9999 after a valid reading shows the last valid value with its age for
// a while. The device counts as not answering when the program says so (it
// got no answer for some seconds), or, while that is not known, after some
// seconds without any valid reading. A line that loses replies says how
// many under the readings. Another device shown starts all this afresh, and
// an answer asked for the device before is dropped.
(function (QVM) {
  "use strict";

  var PERIOD_MS = 1000;
  var LINK_EVERY = 5; // polls between two looks at the program's link state
  var SHOWN_LOSS = 0.05; // a share of lost replies worth telling
  var HOLD_MS = 30000;
  var SILENT_MS = 10000;

  function byId(id) {
    return document.getElementById(id);
  }

  // Whether the last poll brought a valid reading.
  var deviceAnswering = false;
  QVM.deviceAnswering = function () {
    return deviceAnswering;
  };

  // The link: "ok", "device" (not answering) or "program" (not reachable).
  var link = { state: "ok", since: Date.now() };
  var linkListeners = [];
  QVM.onLinkChange = function (listen) {
    linkListeners.push(listen);
    listen(link.state);
  };

  function clock(time) {
    var d = new Date(time);
    var pad = function (n) {
      return String(n).padStart(2, "0");
    };
    return pad(d.getHours()) + ":" + pad(d.getMinutes());
  }

  var BANNER = {
    ok: function () {
      return "";
    },
    device: function (since) {
      return "Device not answering since " + clock(since);
    },
    program: function () {
      return "Connection to the configurator lost";
    },
  };

  function setLink(state, since) {
    if (state === link.state) return;
    link = { state: state, since: since };
    var banner = byId("link-banner");
    banner.textContent = BANNER[state](since);
    banner.hidden = state === "ok";
    document.body.dataset.link = state;
    linkListeners.forEach(function (listen) {
      listen(state);
    });
  }

  // One reading: the last valid value and when it came.
  function Held(text) {
    this.text = text;
    this.last = null; // {raw, at}
  }

  // {text, value, stale}: value for the trend, null for a gap, undefined
  // while a held value stands in. r: the readings' texts, or null before
  // the model has come.
  Held.prototype.show = function (r, raw, tunit, now) {
    if (r && r.valid(raw)) {
      this.last = { raw: raw, tunit: tunit, at: now };
      return { text: this.text(raw, tunit), value: r.value(raw), stale: false };
    }
    if (this.last && now - this.last.at < HOLD_MS) {
      var age = Math.round((now - this.last.at) / 1000);
      return { text: this.text(this.last.raw, this.last.tunit) + ", " + age + " s ago", value: undefined, stale: true };
    }
    return { text: "no reading", value: null, stale: false };
  };

  QVM.startLive = function () {
    var trend = new QVM.Trend(byId("trend"));
    var temperature = new Held(function (raw, tunit) {
      return QVM.readings.temperatureText(raw, tunit);
    });
    var humidity = new Held(function (raw) {
      return QVM.readings.humidityText(raw);
    });
    var lastValidAt = null;
    var invalidSince = Date.now();
    var polls = 0;
    var programLink = null; // the last linkState, null while not known
    var silentSince = null;

    function lookAtLink() {
      var asked = QVM.shownDevice();
      QVM.api
        .linkState()
        .then(function (state) {
          if (asked === QVM.shownDevice()) programLink = state;
        })
        .catch(function () {
          programLink = null;
        });
    }

    function showLoss() {
      var lost = programLink && programLink.answering ? programLink.lost : null;
      var quality = byId("link-quality");
      quality.hidden = !(lost >= SHOWN_LOSS);
      quality.textContent = quality.hidden ? "" : "The line loses " + Math.round(lost * 100) + " % of the replies";
    }

    function output(id, shown) {
      byId(id).textContent = shown.text;
      byId(id).classList.toggle("stale", shown.stale);
    }

    function relay(id, state) {
      byId(id).textContent = link.state === "ok" ? QVM.readings.relayText(state) : "unknown";
      byId(id).dataset.state = link.state === "ok" ? state : "";
    }

    // r: the readings' texts; null while the model has not come, which
    // means the program could not be reached.
    function show(r, live) {
      var now = Date.now();
      // Before the first poll of the device the relay states are still empty
      // and the readings mean nothing.
      var known = live.stateRe1 !== "";
      var t = temperature.show(r, known ? live.temperature : null, live.tunit, now);
      var h = humidity.show(r, known ? live.humidity : null, live.tunit, now);
      deviceAnswering = known && r !== null && (r.valid(live.temperature) || r.valid(live.humidity));
      if (deviceAnswering) lastValidAt = now;
      else if (lastValidAt !== null && invalidSince < lastValidAt) invalidSince = now;
      if (programLink) {
        // The program's word: a device that answers without a valid reading
        // still answers, and one silent since the last look does not.
        if (programLink.answering) silentSince = null;
        else if (silentSince === null) silentSince = now;
      }
      if (!live.reachable) setLink("program", now);
      else if (programLink && !programLink.answering) setLink("device", silentSince);
      else if (!programLink && !deviceAnswering && now - invalidSince >= SILENT_MS) setLink("device", invalidSince);
      else if (deviceAnswering || (programLink && programLink.answering) || link.state === "program") setLink("ok", now);
      showLoss();
      output("temperature", t);
      output("humidity", h);
      relay("relay1", live.stateRe1);
      relay("relay2", live.stateRe2);
      trend.add(now, t.value, h.value);
    }

    QVM.onDeviceSwitch(function (slave, before) {
      trend.forDevice(slave, before !== null);
      if (before === null) return;
      temperature.last = null;
      humidity.last = null;
      lastValidAt = null;
      invalidSince = Date.now();
      programLink = null;
      silentSince = null;
      polls = 0;
      setLink("ok", Date.now());
    });

    // The readings' texts come with the model, before the first readings.
    function poll() {
      if (polls++ % LINK_EVERY === 0) lookAtLink();
      var asked = QVM.shownDevice();
      QVM.loadReadings()
        .then(function (r) {
          return QVM.api.liveReadings().then(function (live) {
            if (asked !== QVM.shownDevice()) return;
            live.reachable = true;
            show(r, live);
          });
        })
        .catch(function () {
          var none = { temperature: null, humidity: null, stateRe1: "", stateRe2: "", tunit: 0, reachable: false };
          show(QVM.readings || null, none);
        })
        .finally(function () {
          setTimeout(poll, PERIOD_MS);
        });
    }
    poll();
  };
})((window.QVM = window.QVM || {}));
