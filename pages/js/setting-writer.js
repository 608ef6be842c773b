// Hands changes to the program in the order they are made, each as soon as
// the one before it has been taken, and follows each until the device has
// it. The program queues the changes and writes them in that order, so a
// batch (a restore) costs one worker cycle, not one per change.
//
// Only the program's write state says whether the device has a change: it
// turns "confirmed" once a read that started after the device answered the
// write reports the value, or "failed" with the reason (the device refused
// it, did not answer, the write waited too long, the device reports another
// value). A write state counts only from a snapshot asked for after the
// program took the change, so an earlier write of the same value cannot
// pass for this one.
(function (QVM) {
  "use strict";

  // What the operator is told while the change is on its way.
  var ON_ITS_WAY = {
    queued: "waiting for the device",
    sent: "sent to the device",
    answered: "the device answered; waiting for it to report the value",
  };

  // onState(key, page, state, reason, value): value is the change's;
  // state is "pending", "confirmed", "failed" (not written) or
  // "unconfirmed" (sent, and it may have reached the device: the program
  // says so, or stopped saying); page is the display page of a display
  // value, else null.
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
  // reason, unconfirmed} once the change is confirmed, has failed or is
  // unconfirmed (the device did not answer it, and only a later read can
  // tell), or with {ok: false, replaced: true} when a later change of the
  // same setting replaces it.
  SettingWriter.prototype.change = function (field, value, page) {
    var self = this;
    page = page === undefined ? null : page;
    return new Promise(function (resolve) {
      // A change goes to the device shown when it was made.
      var job = { field: field, value: value, page: page, slave: QVM.api.device(), resolve: resolve, stop: null };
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

  // The write states of every snapshot, as they arrive; asked is when the
  // snapshot was asked for.
  SettingWriter.prototype.readout = function (writes, asked) {
    this.listeners.slice().forEach(function (listen) {
      listen(writes, asked);
    });
  };

  SettingWriter.prototype.state = function (job, state, reason) {
    this.onState(job.field.key, job.page, state, reason, job.value);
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
    if (!result.replaced) this.state(job, result.ok ? "confirmed" : result.unconfirmed ? "unconfirmed" : "failed", result.reason);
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
    QVM.api.write(job.field.key, job.field.sendText(job.value), job.slave).then(function (answer) {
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
    var takenAt = Date.now();
    var expected = field.expected(job.value);
    var shown = "queued";
    this.state(job, "pending", ON_ITS_WAY[shown]);
    var listen = function (writes, asked) {
      if (asked < takenAt) return;
      var write = writes[field.key];
      if (!write || typeof write !== "object") {
        self.end(job, { ok: false, reason: "the program keeps no state of the change" });
      } else if (field.controlValue(write.value) !== expected) {
        self.end(job, { ok: false, reason: "another change of this setting replaced it" });
      } else if (job.page !== null && typeof write.page === "number" && write.page !== job.page) {
        self.end(job, { ok: false, reason: "the program wrote it to display page " + write.page });
      } else if (write.state === "confirmed") {
        self.end(job, { ok: true, reason: "" });
      } else if (write.state === "failed") {
        self.end(job, { ok: false, reason: String(write.reason || "the write failed") });
      } else if (write.state === "unconfirmed") {
        self.end(job, { ok: false, unconfirmed: true, reason: String(write.reason || "the device did not answer it") });
      } else if (ON_ITS_WAY[write.state] && write.state !== shown) {
        shown = write.state;
        self.state(job, "pending", ON_ITS_WAY[shown]);
      }
    };
    // Also ends the wait when the program stops reporting.
    var timer = setTimeout(function () {
      self.end(job, { ok: false, unconfirmed: true, reason: "the program did not say whether the device has it" });
    }, QVM.settings.WRITE_FOLLOW_LIMIT_MS);
    job.stop = function () {
      clearTimeout(timer);
      self.listeners = self.listeners.filter(function (l) {
        return l !== listen;
      });
    };
    this.listeners.push(listen);
  };

  // Another device is shown: no change made for the one before is sent
  // any more, and those handed over are no longer followed here (the
  // program goes on with them).
  SettingWriter.prototype.reset = function () {
    var self = this;
    this.queue.concat(this.following).forEach(function (job) {
      self.end(job, { ok: false, replaced: true, switched: true });
    });
  };

  QVM.SettingWriter = SettingWriter;
})((window.QVM = window.QVM || {}));
