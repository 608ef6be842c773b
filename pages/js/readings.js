// How the live readings read on the page. The device holds temperature and
// humidity in tenths; the served settings model says which number means no
// valid reading (a device error, or the program closing) and the units.
(function (QVM) {
  "use strict";

  // The readings' texts from the model: temperatures in the unit tunit
  // names, humidities in theirs.
  function readingsFrom(model) {
    var noReading = model.noReading;
    var temperatureUnits = model.quantities.temperature;
    var humidityUnit = model.quantities.humidity[0].unit;

    function valid(value) {
      return typeof value === "number" && value !== noReading;
    }

    return {
      valid: valid,
      // The reading as a number in its unit, or null.
      value: function (raw) {
        return valid(raw) ? raw / 10 : null;
      },
      temperatureText: function (raw, tunit) {
        var unit = (temperatureUnits[tunit] || temperatureUnits[0]).unit;
        return valid(raw) ? (raw / 10).toFixed(1) + " " + unit : "no reading";
      },
      humidityText: function (raw) {
        return valid(raw) ? (raw / 10).toFixed(1) + " " + humidityUnit : "no reading";
      },
      relayText: function (state) {
        return state === "ON" || state === "OFF" ? state : "–";
      },
    };
  }

  // Resolves with QVM.readings once the model has come; a failed fetch is
  // asked for again on the next call. The settings form fetches the model
  // on its own, once the operator has opened it.
  QVM.loadReadings = QVM.api.modelLoader(function (model) {
    QVM.readings = readingsFrom(model);
    return QVM.readings;
  });
})((window.QVM = window.QVM || {}));
