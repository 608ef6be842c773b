// Sends changes one at a time and follows each until the device has it.
// The program updates its readout as soon as it takes a change, before the
// device has it; so a change counts as confirmed only when a readout taken
// after the device has been written and read back again still carries it.
(function (QVM) {
  "use strict";

  // Long enough for the program to write the register and poll the device
  // once more (one poll a second).
  var SETTLE_MS = 3000;
  var GIVE_UP_MS = 15000;

  // onState(key, state, reason): state is "pending", "confirmed" or "failed".
  function SettingWriter(onState) {
    this.onState = onState;
    this.queue = [];
    this.running = false;
    this.listeners = [];
  }

  // Queues a change of field to the control value `value`. Resolves with
  // {ok, reason} once the change is confirmed or has failed.
  SettingWriter.prototype.change = function (field, value) {
    var self = this;
    return new Promise(function (resolve) {
      self.queue.push({ field: field, value: value, resolve: resolve });
      self.onState(field.key, "pending", "waiting for the changes before it");
      self.next();
    });
  };

  // Every settings readout, as it arrives.
  SettingWriter.prototype.readout = function (settings) {
    var time = Date.now();
    this.listeners.slice().forEach(function (listen) {
      listen(settings, time);
    });
  };

  SettingWriter.prototype.next = function () {
    if (this.running || !this.queue.length) return;
    this.running = true;
    var self = this;
    var job = this.queue.shift();
    var key = job.field.key;
    this.onState(key, "pending", "sending");
    QVM.api
      .write(key, job.value)
      .then(function (refused) {
        return refused ? { ok: false, reason: refused } : self.confirm(job.field, job.value);
      })
      .then(function (result) {
        self.onState(key, result.ok ? "confirmed" : "failed", result.reason);
        job.resolve(result);
        self.running = false;
        self.next();
      });
  };

  SettingWriter.prototype.confirm = function (field, value) {
    var self = this;
    var sentAt = Date.now();
    var expected = field.expected(value);
    var why = "no readout from the program";
    this.onState(field.key, "pending", "waiting for the device");
    return new Promise(function (resolve) {
      var finish = function (result) {
        clearTimeout(timer);
        self.listeners = self.listeners.filter(function (l) {
          return l !== listen;
        });
        resolve(result);
      };
      var listen = function (settings, time) {
        if (time - sentAt < SETTLE_MS) return;
        if (!QVM.deviceAnswering()) {
          why = "the device does not answer";
        } else if (field.controlValue(settings[field.key]) === expected) {
          finish({ ok: true, reason: "" });
          return;
        } else {
          why = "the device still reports " + settings[field.key];
        }
        if (time - sentAt > GIVE_UP_MS) finish({ ok: false, reason: why });
      };
      // Also ends the wait when no readout comes at all.
      var timer = setTimeout(function () {
        finish({ ok: false, reason: why });
      }, GIVE_UP_MS + 2000);
      self.listeners.push(listen);
    });
  };

  QVM.SettingWriter = SettingWriter;
})((window.QVM = window.QVM || {}));
