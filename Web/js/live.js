// The live panel: asks for the readings once a second, shows them with the
// relay states, feeds the trend, and says so when the program stops
// answering.
(function (QVM) {
  "use strict";

  var PERIOD_MS = 1000;

  function byId(id) {
    return document.getElementById(id);
  }

  // Whether the last poll brought a valid reading: while the device does not
  // answer (or the program closes) the readings are 9999.
  var deviceAnswering = false;
  QVM.deviceAnswering = function () {
    return deviceAnswering;
  };

  QVM.startLive = function () {
    var trend = new QVM.Trend(byId("trend"));
    var r = QVM.readings;

    function show(live) {
      // Before the first poll of the device the relay states are still empty
      // and the readings mean nothing.
      var known = live.stateRe1 !== "";
      var temperature = known ? live.temperature : null;
      var humidity = known ? live.humidity : null;
      deviceAnswering = r.valid(temperature) || r.valid(humidity);
      byId("temperature").textContent = r.temperatureText(temperature, live.tunit);
      byId("humidity").textContent = r.humidityText(humidity);
      byId("relay1").textContent = r.relayText(live.stateRe1);
      byId("relay2").textContent = r.relayText(live.stateRe2);
      byId("relay1").dataset.state = live.stateRe1;
      byId("relay2").dataset.state = live.stateRe2;
      trend.add(Date.now(), r.value(temperature), r.value(humidity));
    }

    function connected(ok) {
      byId("connection").hidden = ok;
      document.body.classList.toggle("offline", !ok);
    }

    function poll() {
      QVM.api
        .liveReadings()
        .then(function (live) {
          connected(true);
          show(live);
        })
        .catch(function () {
          connected(false);
          show({ temperature: null, humidity: null, stateRe1: "", stateRe2: "", tunit: 0 });
        })
        .finally(function () {
          setTimeout(poll, PERIOD_MS);
        });
    }
    poll();
  };
})((window.QVM = window.QVM || {}));
