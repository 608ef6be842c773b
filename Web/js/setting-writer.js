// Hands changes to the program in the order they are made, each as soon as
// the one before it has been taken, and follows each until the device has
// it. The program queues the changes and writes them in that order, so a
// batch (a restore) costs one worker cycle, not one per change.
//
// The program updates its readout as soon as it takes a change, before the
// device has it; so a change counts as confirmed only when a readout taken
// after the device has been written and read back again still carries it,
// read from the device in the latest poll (not stale). A display value
// belongs to one display page and is judged only from readouts of that page.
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

  // onState(key, page, state, reason): state is "pending", "confirmed" or
  // "failed"; page is the display page of a display value, else null.
  function SettingWriter(onState) {
    this.onState = onState;
    this.queue = []; // changes not yet handed to the program
    this.sending = false;
    this.following = []; // changes handed over, not yet confirmed or failed
    this.listeners = [];
    this.idleWaiters = [];
  }

  // Queues a change of field to the canonical control value `value`, on
  // display page `page` for a display value (else null). Resolves with {ok,
  // reason} once the change is confirmed or has failed, or with {ok: false,
  // replaced: true} when a later change of the same setting replaces it.
  SettingWriter.prototype.change = function (field, value, page) {
    var self = this;
    page = page === undefined ? null : page;
    return new Promise(function (resolve) {
      var job = { field: field, value: value, page: page, resolve: resolve, stop: null };
      var earlier = self.queue.concat(self.following).filter(function (j) {
        return j.field === field && j.page === page;
      });
      self.queue.push(job);
      earlier.forEach(function (j) {
        self.end(j, { ok: false, replaced: true });
      });
      self.state(job, "pending", "waiting for the changes before it");
      self.next();
    });
  };

  // True while a change is queued, on its way or not yet confirmed.
  SettingWriter.prototype.busy = function () {
    return this.sending || this.queue.length > 0 || this.following.length > 0;
  };

  // Resolves once no change is queued, on its way or being followed.
  SettingWriter.prototype.idle = function () {
    var self = this;
    if (!this.busy()) return Promise.resolve();
    return new Promise(function (resolve) {
      self.idleWaiters.push(resolve);
    });
  };

  // Every settings readout with the program's read state, as they arrive.
  SettingWriter.prototype.readout = function (settings, readState) {
    var time = Date.now();
    this.listeners.slice().forEach(function (listen) {
      listen(settings, readState, time);
    });
  };

  SettingWriter.prototype.state = function (job, state, reason) {
    this.onState(job.field.key, job.page, state, reason);
  };

  // Ends a change once: with its result, or silently when replaced.
  SettingWriter.prototype.end = function (job, result) {
    this.queue = this.queue.filter(function (j) {
      return j !== job;
    });
    this.following = this.following.filter(function (j) {
      return j !== job;
    });
    if (job.stop) job.stop();
    if (!result.replaced) this.state(job, result.ok ? "confirmed" : "failed", result.reason);
    job.resolve(result);
    this.settled();
  };

  SettingWriter.prototype.settled = function () {
    if (!this.busy())
      this.idleWaiters.splice(0).forEach(function (resolve) {
        resolve();
      });
  };

  SettingWriter.prototype.next = function () {
    if (this.sending || !this.queue.length) return;
    this.sending = true;
    var self = this;
    var job = this.queue.shift();
    this.following.push(job);
    this.state(job, "pending", "sending");
    QVM.api.write(job.field.key, job.field.sendText(job.value)).then(function (answer) {
      self.sending = false;
      // Without an answer the program may still have taken the change: it
      // is followed like one that was taken.
      if (self.following.indexOf(job) >= 0) {
        if (answer.refused) self.end(job, { ok: false, reason: answer.refused });
        else self.confirm(job);
      }
      self.next();
      self.settled();
    });
  };

  SettingWriter.prototype.confirm = function (job) {
    var self = this;
    var field = job.field;
    var acceptedAt = Date.now();
    var expected = field.expected(job.value);
    var why = "the program gave no readout";
    this.state(job, "pending", "waiting for the device");
    var listen = function (settings, readState, time) {
      if (time - acceptedAt < SETTLE_MS) return;
      var key = field.key;
      if (!QVM.deviceAnswering()) {
        why = "the device did not answer within " + WRITE_LIFETIME_MS / 1000 + " s";
      } else if (job.page !== null && QVM.settings.pageOf(settings.display_mode) !== job.page) {
        why = "the device now shows display page " + QVM.settings.pageOf(settings.display_mode);
      } else if (readState.unknown[key] || key in readState.stale) {
        why = "the device did not report it back";
      } else if (field.controlValue(settings[key]) === expected) {
        self.end(job, { ok: true, reason: "" });
        return;
      } else {
        why = "the device reports " + field.valueText(field.controlValue(settings[key]), settings);
      }
      if (time - acceptedAt > GIVE_UP_MS) self.end(job, { ok: false, reason: why });
    };
    // Also ends the wait when no readout comes at all.
    var timer = setTimeout(function () {
      self.end(job, { ok: false, reason: why });
    }, GIVE_UP_MS + 2000);
    job.stop = function () {
      clearTimeout(timer);
      self.listeners = self.listeners.filter(function (l) {
        return l !== listen;
      });
    };
    this.listeners.push(listen);
  };

  QVM.SettingWriter = SettingWriter;
})((window.QVM = window.QVM || {}));
