// Sends changes one at a time and follows each until the device has it.
// The program updates its readout as soon as it takes a change, before the
// device has it; so a change counts as confirmed only when a readout taken
// after the device has been written and read back again still carries it.
//
// A change the program took stays "pending" while it can still reach the
// device: the program sends a queued write within WRITE_LIFETIME_MS of
// taking it or drops it for good. Only once that time and one more readout
// have certainly passed does the page call the change failed.
(function (QVM) {
  "use strict";

  // Long enough for the program to write the register and poll the device
  // once more (one poll a second).
  var SETTLE_MS = 3000;
  var WRITE_LIFETIME_MS = 10000;
  var GIVE_UP_MS = WRITE_LIFETIME_MS + 5000;

  // onState(key, state, reason): state is "pending", "confirmed" or "failed".
  function SettingWriter(onState) {
    this.onState = onState;
    this.queue = [];
    this.running = false;
    this.listeners = [];
    this.idleWaiters = [];
  }

  // Queues a change of field to the canonical control value `value`.
  // Resolves with {ok, reason} once the change is confirmed or has failed.
  SettingWriter.prototype.change = function (field, value) {
    var self = this;
    return new Promise(function (resolve) {
      self.queue.push({ field: field, value: value, resolve: resolve });
      self.onState(field.key, "pending", "waiting for the changes before it");
      self.next();
    });
  };

  // True while a change is queued or on its way.
  SettingWriter.prototype.busy = function () {
    return this.running || this.queue.length > 0;
  };

  // Resolves once no change is queued or on its way.
  SettingWriter.prototype.idle = function () {
    var self = this;
    if (!this.busy()) return Promise.resolve();
    return new Promise(function (resolve) {
      self.idleWaiters.push(resolve);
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
    if (this.running) return;
    if (!this.queue.length) {
      this.idleWaiters.splice(0).forEach(function (resolve) {
        resolve();
      });
      return;
    }
    this.running = true;
    var self = this;
    var job = this.queue.shift();
    var key = job.field.key;
    this.onState(key, "pending", "sending");
    QVM.api
      .write(key, job.field.sendText(job.value))
      .then(function (answer) {
        // Without an answer the program may still have taken the change:
        // it is followed like one that was taken.
        return answer.refused ? { ok: false, reason: answer.refused } : self.confirm(job.field, job.value);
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
    var acceptedAt = Date.now();
    var expected = field.expected(value);
    var why = "the program gave no readout";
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
        if (time - acceptedAt < SETTLE_MS) return;
        if (!QVM.deviceAnswering()) {
          why = "the device did not answer within " + WRITE_LIFETIME_MS / 1000 + " s";
        } else if (field.controlValue(settings[field.key]) === expected) {
          finish({ ok: true, reason: "" });
          return;
        } else {
          why = "the device reports " + field.valueText(field.controlValue(settings[field.key]), settings);
        }
        if (time - acceptedAt > GIVE_UP_MS) finish({ ok: false, reason: why });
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
