// Up to the last ten minutes of temperature and humidity, drawn on a
// canvas: temperature on the left scale, humidity on the right. The time
// axis grows with the data (1, 2, 5, then 10 minutes), so a fresh page shows
// a line at once. A missing reading breaks the line instead of dropping it
// to zero; a moment for which the live panel holds the last reading leaves
// the line whole. The points live in the tab's session storage with the
// address of their device, so a reload keeps them; another device shown
// starts a line of its own.
(function (QVM) {
  "use strict";

  var SPAN_MS = 10 * 60 * 1000;
  // Time axes: their length and the distance between grid lines, in seconds.
  var AXES = [
    { span: 60, step: 10 },
    { span: 120, step: 30 },
    { span: 300, step: 60 },
    { span: 600, step: 120 },
  ];

  function axisFor(ageMs) {
    return (
      AXES.find(function (a) {
        return a.span * 1000 >= ageMs;
      }) || AXES[AXES.length - 1]
    );
  }

  // Whole minutes where the grid line falls on one, else seconds.
  function ago(seconds) {
    if (seconds === 0) return "now";
    return seconds % 60 === 0 ? "−" + seconds / 60 + " min" : "−" + seconds + " s";
  }
  var STORE = "qvm-trend";
  var TEMPERATURE = "#ff8a5c";
  var HUMIDITY = "#5cc8ff";

  function Trend(canvas) {
    this.canvas = canvas;
    // {t, temperature, humidity}: a value, null for a gap, or absent
    // while the reading was held.
    var kept = stored();
    this.slave = kept.slave; // the device of the points; null while not known
    this.points = kept.points;
    var self = this;
    window.addEventListener("resize", function () {
      self.draw();
    });
  }

  function stored() {
    try {
      var kept = JSON.parse(sessionStorage.getItem(STORE));
      if (kept && Array.isArray(kept.points) && (typeof kept.slave === "number" || kept.slave === null))
        return { slave: kept.slave, points: kept.points };
    } catch (e) {
      // nothing readable kept
    }
    return { slave: null, points: [] };
  }

  Trend.prototype.save = function () {
    try {
      sessionStorage.setItem(STORE, JSON.stringify({ slave: this.slave, points: this.points }));
    } catch (e) {
      // A full or refused storage only costs the history after a reload.
    }
  };

  Trend.prototype.add = function (time, temperature, humidity) {
    this.points.push({ t: time, temperature: temperature, humidity: humidity });
    while (this.points.length && this.points[0].t < time - SPAN_MS) this.points.shift();
    this.save();
    this.draw();
  };

  // The points from now on are the device's at slave. Points of another
  // device go; so do all of them when switched (another device was shown
  // since they were drawn), and the line starts again.
  Trend.prototype.forDevice = function (slave, switched) {
    if (switched || (this.slave !== null && this.slave !== slave)) this.points = [];
    this.slave = slave;
    this.save();
    this.draw();
  };

  // A range that holds every value with some room, never narrower than 2.
  function range(points, name) {
    var low = Infinity;
    var high = -Infinity;
    points.forEach(function (p) {
      if (p[name] === null || p[name] === undefined) return;
      low = Math.min(low, p[name]);
      high = Math.max(high, p[name]);
    });
    if (low === Infinity) return null;
    var middle = (low + high) / 2;
    var half = Math.max((high - low) / 2 + 0.5, 1);
    return { low: Math.floor(middle - half), high: Math.ceil(middle + half) };
  }

  Trend.prototype.draw = function () {
    var canvas = this.canvas;
    var ratio = window.devicePixelRatio || 1;
    var width = canvas.clientWidth;
    var height = canvas.clientHeight;
    if (!width || !height) return;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    var g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);

    var style = getComputedStyle(canvas);
    var box = { left: 44, right: width - 44, top: 10, bottom: height - 22 };
    var now = this.points.length ? this.points[this.points.length - 1].t : Date.now();
    var axis = axisFor(this.points.length ? now - this.points[0].t : 0);
    var x = function (t) {
      return box.left + ((t - now) / (axis.span * 1000) + 1) * (box.right - box.left);
    };

    g.font = "11px " + style.fontFamily;
    g.strokeStyle = style.getPropertyValue("--grid").trim() || "#35555c";
    g.fillStyle = style.color;
    g.lineWidth = 1;
    g.textAlign = "center";
    for (var back = axis.span; back >= 0; back -= axis.step) {
      var gx = x(now - back * 1000);
      g.beginPath();
      g.moveTo(gx, box.top);
      g.lineTo(gx, box.bottom);
      g.stroke();
      g.fillText(ago(back), gx, height - 6);
    }

    // Humidity wider and underneath, so that two lines at the same height
    // both stay visible.
    var series = [
      { name: "humidity", colour: HUMIDITY, side: "right", width: 4 },
      { name: "temperature", colour: TEMPERATURE, side: "left", width: 2 },
    ];
    var points = this.points;
    series.forEach(function (s) {
      var r = range(points, s.name);
      if (!r) return;
      var y = function (v) {
        return box.bottom - ((v - r.low) / (r.high - r.low)) * (box.bottom - box.top);
      };
      g.fillStyle = s.colour;
      g.textAlign = s.side === "left" ? "right" : "left";
      [r.low, (r.low + r.high) / 2, r.high].forEach(function (v) {
        g.fillText(v.toFixed(1), s.side === "left" ? box.left - 6 : box.right + 6, y(v) + 4);
      });
      g.strokeStyle = s.colour;
      g.lineWidth = s.width;
      g.beginPath();
      var drawing = false;
      points.forEach(function (p) {
        if (p[s.name] === undefined) return;
        if (p[s.name] === null) {
          drawing = false;
          return;
        }
        if (drawing) g.lineTo(x(p.t), y(p[s.name]));
        else g.moveTo(x(p.t), y(p[s.name]));
        drawing = true;
      });
      g.stroke();
    });
  };

  QVM.Trend = Trend;
})((window.QVM = window.QVM || {}));
