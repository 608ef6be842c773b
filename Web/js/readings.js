// How the live readings read on the page. The device holds temperature and
// humidity in tenths; 9999 means no valid reading (a device error, or the
// program closing).
(function (QVM) {
  "use strict";

  var NO_READING = 9999;

  function valid(value) {
    return typeof value === "number" && value !== NO_READING;
  }

  QVM.readings = {
    valid: valid,
    // The reading as a number in its unit, or null.
    value: function (raw) {
      return valid(raw) ? raw / 10 : null;
    },
    temperatureText: function (raw, tunit) {
      return valid(raw) ? (raw / 10).toFixed(1) + (tunit === 1 ? " °F" : " °C") : "no reading";
    },
    humidityText: function (raw) {
      return valid(raw) ? (raw / 10).toFixed(1) + " %RH" : "no reading";
    },
    relayText: function (state) {
      return state === "ON" || state === "OFF" ? state : "–";
    },
  };
})((window.QVM = window.QVM || {}));
