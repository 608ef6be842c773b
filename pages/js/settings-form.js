// The settings form: one control per writable key, grouped as the device
// groups them, kept up to date from the readouts. A control the operator is
// editing, whose change is on its way, or that holds a value that was not
// written, is left alone. A number is committed on Enter or when its field
// loses focus, never on each step of the arrow keys.
//
// Only what was read from the device is shown as the device's: a setting
// never read shows "—" and takes no input; one whose last read failed shows
// its last value greyed, with its age. The marks of a write belong to the
// setting on its display page: a page switch puts away the old page's marks
// and brings back the new page's. A change that was sent but not confirmed
// (the device did not answer it) says so until the program, after a read of
// the device, tells whether it has it.
(function (QVM) {
  "use strict";

  var STATUS_TEXT = { "": "", asking: "…", pending: "waiting…", confirmed: "✓ saved" };
  // States in which the control shows the operator's value, not the device's.
  var HELD = { refused: true, failed: true };
  var UNREAD = "—";
  var NO_READ_STATE = { unknown: {}, stale: {} };

  function element(tag, attributes, text) {
    var e = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      e.setAttribute(name, attributes[name]);
    });
    if (text) e.textContent = text;
    return e;
  }

  // A text box rather than a number box: a browser's number box drops what
  // it cannot read (a decimal comma) and would send the rest.
  function control(field) {
    var id = "setting-" + field.key;
    if (field.type === "select") {
      var select = element("select", { id: id, name: field.key });
      field.options.forEach(function (o) {
        select.appendChild(element("option", { value: o.value }, o.text));
      });
      return select;
    }
    return element("input", {
      id: id,
      name: field.key,
      type: "text",
      inputmode: field.step === 1 ? "numeric" : "decimal",
      autocomplete: "off",
      spellcheck: "false",
      required: "",
    });
  }

  function ageText(seconds) {
    return seconds < 120 ? seconds + " s" : Math.floor(seconds / 60) + " min";
  }

  function SettingsForm(container, readOnlyList) {
    this.rows = {}; // key -> {field, row, input, status, read, unit, sent, typed, edited, reason}
    this.sections = {}; // key -> the title of the section the field is in
    this.readOnly = {}; // key -> element
    this.latest = {}; // the last readout
    this.readState = NO_READ_STATE;
    this.page = null; // the display page the display values belong to
    this.marks = {}; // page -> key -> the marks of a page not shown
    this.generation = 0; // counts the devices shown, so that an answer to a question asked of another is dropped
    this.container = container;
    var self = this;
    QVM.settings.GROUPS.forEach(function (group) {
      var card = element("section", { class: "card group", id: "group-" + group.id });
      card.appendChild(element("h2", {}, group.title));
      if (group.note) card.appendChild(element("p", { class: "note" }, group.note));
      var sections = card.appendChild(element("div", { class: "sections" }));
      group.sections.forEach(function (section) {
        var box = element("fieldset", section.title ? {} : { class: "plain" });
        if (section.title) box.appendChild(element("legend", {}, section.title));
        section.fields.forEach(function (field) {
          self.sections[field.key] = section.title;
          box.appendChild(self.row(field));
        });
        sections.appendChild(box);
      });
      container.appendChild(card);
    });
    QVM.settings.READ_ONLY.forEach(function (item) {
      readOnlyList.appendChild(element("dt", {}, item.label));
      self.readOnly[item.key] = readOnlyList.appendChild(element("dd", { id: item.key }, "–"));
    });
  }

  SettingsForm.prototype.row = function (field) {
    var row = element("div", { class: "setting", "data-key": field.key, "data-state": "", "data-read": "" });
    var input = control(field);
    var label = row.appendChild(element("label", { for: input.id }, field.label));
    var unit = label.appendChild(element("span", { class: "unit" }));
    row.appendChild(input);
    var status = row.appendChild(element("span", { class: "status", id: "status-" + field.key, "aria-live": "polite" }));
    var read = row.appendChild(element("small", { class: "read", id: "read-" + field.key }));
    var described = [status.id, read.id];
    if (field.hint) {
      row.appendChild(element("small", { class: "hint", id: "hint-" + field.key }, field.hint));
      described.unshift("hint-" + field.key);
    }
    input.setAttribute("aria-describedby", described.join(" "));
    var self = this;
    var commit = function () {
      self.commit(field.key);
    };
    if (field.type === "select") {
      input.addEventListener("change", commit);
    } else {
      // Leaving a field commits only what was typed in it: passing through
      // a field must not write the value it showed when focused.
      input.addEventListener("input", function () {
        self.rows[field.key].edited = true;
      });
      input.addEventListener("keydown", function (event) {
        if (event.key === "ArrowUp" || event.key === "ArrowDown") {
          event.preventDefault();
          input.value = field.stepped(input.value, event.key === "ArrowUp" ? 1 : -1, self.latest);
          self.rows[field.key].edited = true;
          return;
        }
        if (event.key !== "Enter") return;
        // Else the same key press would also answer a question the
        // change opens.
        event.preventDefault();
        commit();
      });
      input.addEventListener("blur", function () {
        if (self.rows[field.key].edited) commit();
      });
    }
    this.rows[field.key] = {
      field: field, row: row, input: input, status: status, read: read, unit: unit,
      sent: null, typed: "", edited: false, reason: "",
    };
    return row;
  };

  // Set by the owner: called with (field, value, page) for a valid change,
  // value in the field's normal form, page the display page of a display
  // value (else null).
  SettingsForm.prototype.onChange = null;

  SettingsForm.prototype.unread = function (key) {
    return !!this.readState.unknown[key];
  };

  // The device's value as the control shows it, or null when never read.
  SettingsForm.prototype.deviceValue = function (key) {
    return key in this.latest && !this.unread(key) ? this.rows[key].field.controlValue(this.latest[key]) : null;
  };

  // The value a setting has or is about to have: a change on its way, else the device's.
  SettingsForm.prototype.comingValue = function (key) {
    var r = this.rows[key];
    return r.row.dataset.state === "pending" && r.sent ? r.sent.value : this.deviceValue(key);
  };

  // The page a display value written now goes to: the program writes it to
  // the page it was last told to show.
  SettingsForm.prototype.targetPage = function (key) {
    if (QVM.settings.DISPLAY_KEYS.indexOf(key) < 0) return null;
    var coming = this.comingValue("display_mode");
    return coming === null ? this.page : QVM.settings.pageOf(Number(coming));
  };

  SettingsForm.prototype.send = function (key, value) {
    var r = this.rows[key];
    r.sent = { value: value, before: this.deviceValue(key) };
    r.input.value = value;
    this.onChange(r.field, value, this.targetPage(key));
  };

  SettingsForm.prototype.commit = function (key) {
    var r = this.rows[key];
    var state = r.row.dataset.state;
    if (state === "asking" || this.unread(key)) return;
    r.edited = false;
    var typed = r.input.value.trim();
    var value = r.field.parse(typed, this.latest);
    if (value === null) {
      this.refuse(key, typed);
      return;
    }
    r.input.value = value;
    // While the device is away the readout may still carry a change that was
    // never written, so after a failure only an answering device's value
    // counts as the device's.
    var isDevices =
      value === this.deviceValue(key) && ((state !== "failed" && state !== "unconfirmed") || QVM.deviceAnswering());
    if (state === "pending" ? value === r.sent.value : isDevices) {
      if (HELD[state] || state === "unconfirmed") this.setState(key, "", "");
      return;
    }
    var question = this.question(r.field, value);
    if (!question) {
      this.send(key, value);
      return;
    }
    var self = this;
    var generation = this.generation;
    this.setState(key, "asking", "");
    question.then(function (changes) {
      if (generation !== self.generation) return;
      if (changes) {
        changes.forEach(function (c) {
          self.send(c.key, c.value);
        });
        return;
      }
      self.setState(key, "", "");
      if (self.deviceValue(key) !== null) r.input.value = self.deviceValue(key);
    });
  };

  // The question a change asks first, as a promise of the changes to send
  // ([{key, value}], or null for none); null when it asks none.
  SettingsForm.prototype.question = function (field, value) {
    var change = [{ key: field.key, value: value }];
    var yes = function (answer) {
      return answer ? change : null;
    };
    if (field.linkCutting) return QVM.askLinkCutting([{ field: field, value: value }]).then(yes);
    if (field.otherLimit) {
      var other = field.otherLimit;
      var otherValue = this.comingValue(other.key);
      if (otherValue === null || (Number(value) - Number(otherValue)) * other.side >= 0) return null;
      var side = other.side > 0 ? "below" : "above";
      var valueText = field.valueText(value, this.latest);
      var otherText = other.name + " " + field.valueText(otherValue, this.latest);
      return QVM.ask({
        title: field.label + " " + valueText + " is " + side + " " + otherText + ". Write it anyway?",
        text: "A lower limit belongs below the upper one. Cancel keeps " + this.shownText(field) + ".",
        yes: "Write " + valueText,
      }).then(yes);
    }
    if (field.code) return this.askTurned(field, value);
    return null;
  };

  SettingsForm.prototype.shownText = function (field) {
    var value = this.deviceValue(field.key);
    return value === null ? "the device's value" : field.valueText(value, this.latest);
  };

  // A choice that gives temperature or humidity values another unit (the
  // temperature unit, a relay function that switches on another quantity)
  // turns their numbers into values of that unit: they are asked for in it,
  // and written after the choice. Null when no value changes its unit.
  SettingsForm.prototype.askTurned = function (field, value) {
    var self = this;
    var after = Object.assign({}, this.latest);
    after[field.key] = field.code(value);
    var turned = Object.keys(this.rows)
      .map(function (key) {
        return self.rows[key].field;
      })
      .filter(function (t) {
        return t.quantity && t.unit(after) !== t.unit(self.latest);
      });
    if (!turned.length) return null;
    var unit = turned[0].unit(after);
    // A relay's own values are named as the relay's section names them;
    // the unit's, with their section where the label alone is ambiguous.
    var name = function (t) {
      var section = self.sections[t.key];
      return field.owner || !section || t.label.indexOf(section) === 0 ? t.label : section + " " + t.label.toLowerCase();
    };
    var now = turned
      .map(function (t) {
        var shown = self.deviceValue(t.key);
        return name(t).toLowerCase() + " " + (shown === null ? UNREAD : t.valueText(shown, self.latest));
      })
      .join(", ");
    var question = field.owner
      ? {
          title: "Switch " + field.owner + " to " + field.valueText(value) + "?",
          text:
            "The relay then switches on " + turned[0].quantity(after) + (unit ? ", in " + unit : "") + ". Its values now read " +
            now + ". Enter them for " + turned[0].quantity(after) + "; nothing is written until you do.",
        }
      : {
          title: "Change the " + field.label.toLowerCase() + " to " + field.valueText(value) + "?",
          text:
            "These values then read in " + unit + ", with the numbers they have now: " + now + ". Enter them in " + unit +
            "; nothing is written until you do.",
        };
    question.yes = "Write";
    question.inputs = turned.map(function (t) {
      return {
        label: name(t) + (unit ? " (" + unit + ")" : ""),
        check: function (text) {
          var parsed = t.parse(text, after);
          if (parsed !== null) return { value: parsed };
          var problem = t.problem(text);
          return { problem: (problem ? problem + ". " : "") + "Enter " + t.allowed(after) + "." };
        },
      };
    });
    return QVM.ask(question).then(function (values) {
      if (!values) return null;
      return [{ key: field.key, value: value }].concat(
        turned.map(function (t, i) {
          return { key: t.key, value: values[i] };
        })
      );
    });
  };

  SettingsForm.prototype.keeps = function (key, value) {
    var r = this.rows[key];
    return value === null ? "" : "; the device keeps " + r.field.valueText(value, this.latest);
  };

  SettingsForm.prototype.refuse = function (key, typed) {
    var r = this.rows[key];
    var problem = r.field.problem(typed);
    r.typed = typed;
    this.setState(
      key,
      "refused",
      (typed === "" ? "An empty value is" : typed) +
        " not sent" +
        (problem ? ": " + problem : "") +
        this.keeps(key, this.deviceValue(key)) +
        ". Enter " +
        r.field.allowed(this.latest) +
        "."
    );
  };

  // page: the display page the state belongs to, for a display value; a
  // page not shown keeps it until it is shown again. value: the change's,
  // when the state is a change's (a restore's are not made in the form).
  SettingsForm.prototype.setState = function (key, state, reason, page, value) {
    var r = this.rows[key];
    var sent = function (before) {
      return value === undefined || (before && before.value === value) ? before : { value: value, before: null };
    };
    if (page !== undefined && page !== null && page !== this.page) {
      var mark = this.pageMarks(page)[key] || { sent: null, typed: "", input: null };
      mark.state = state;
      mark.reason = reason;
      mark.sent = sent(mark.sent);
      this.pageMarks(page)[key] = mark;
      return;
    }
    r.sent = sent(r.sent);
    if (r.sent && r.sent.before === null) r.sent.before = this.deviceValue(key);
    var text = STATUS_TEXT[state];
    if (state === "refused") text = reason;
    if (state === "failed")
      text = r.sent
        ? r.field.valueText(r.sent.value, this.latest) + " not written: " + reason + this.keeps(key, r.sent.before) + "."
        : "Not written: " + reason + ".";
    if (state === "unconfirmed")
      text =
        (r.sent ? r.field.valueText(r.sent.value, this.latest) + " sent, not confirmed: " : "Sent, not confirmed: ") +
        reason + "; the next read from the device tells whether it has it.";
    r.reason = reason;
    r.row.dataset.state = state;
    // Unchanged text is left alone, so that it is not announced again.
    if (r.status.textContent !== text) r.status.textContent = text;
    r.status.title = state === "pending" ? reason : "";
    if (HELD[state]) r.input.setAttribute("aria-invalid", "true");
    else r.input.removeAttribute("aria-invalid");
    if (key === "display_mode")
      document.getElementById("group-display").classList.toggle("reloading", state === "pending");
  };

  SettingsForm.prototype.pageMarks = function (page) {
    if (!this.marks[page]) this.marks[page] = {};
    return this.marks[page];
  };

  // The display values now belong to another page: the marks shown go
  // with the page they were made on, and the new page's come back.
  SettingsForm.prototype.showPage = function (page) {
    var self = this;
    var old = this.page;
    this.page = page;
    if (old === null) return;
    var kept = this.pageMarks(old);
    var back = this.pageMarks(page);
    QVM.settings.DISPLAY_KEYS.forEach(function (key) {
      var r = self.rows[key];
      var state = r.row.dataset.state;
      kept[key] = { state: state, reason: r.reason, sent: r.sent, typed: r.typed, input: HELD[state] ? r.input.value : null };
      var mark = back[key] || { state: "", reason: "", sent: null, typed: "", input: null };
      delete back[key];
      r.sent = mark.sent;
      r.typed = mark.typed;
      // What was being typed belonged to the old page: it goes, and the
      // field shows the new page's value.
      r.edited = false;
      if (document.activeElement === r.input) r.input.blur();
      if (mark.input !== null) r.input.value = mark.input;
      self.setState(key, mark.state, mark.reason);
    });
  };

  // Shows a settings readout with the program's read state and the write
  // states of the same moment.
  SettingsForm.prototype.update = function (settings, readState, writes) {
    var self = this;
    this.latest = settings;
    this.readState = readState || NO_READ_STATE;
    if ("display_mode" in settings) {
      var page = QVM.settings.pageOf(settings.display_mode);
      if (page !== this.page) this.showPage(page);
    }
    Object.keys(this.rows).forEach(function (key) {
      var r = self.rows[key];
      var unit = r.field.unit(settings);
      r.unit.textContent = unit ? " (" + unit + ")" : "";
      self.showRead(r);
      var state = r.row.dataset.state;
      if (!(key in settings) || state === "pending" || state === "asking") return;
      if (state === "unconfirmed") {
        self.decide(key, writes);
        return;
      }
      if (self.unread(key) && !HELD[state]) {
        if (r.field.type === "select") self.extraOption(r, UNREAD);
        r.input.value = r.field.type === "select" ? "" : UNREAD;
        return;
      }
      if (document.activeElement === r.input) return;
      if (HELD[state]) {
        // A value not written stays for the operator to correct or send
        // again, until the device itself reports it.
        if (QVM.deviceAnswering() && r.field.parse(r.input.value.trim(), settings) === self.deviceValue(key))
          self.setState(key, "", "");
        else if (state === "refused") self.refuse(key, r.typed);
        return;
      }
      var value = r.field.controlValue(settings[key]);
      if (r.field.type === "select")
        self.extraOption(r, value === "" ? "Code " + settings[key] + " (the device's own code)" : null);
      r.input.value = value;
    });
    Object.keys(this.readOnly).forEach(function (key) {
      if (!(key in settings)) return;
      var shown = self.unread(key) ? UNREAD : settings[key] === "" ? "–" : String(settings[key]);
      self.readOnly[key].textContent = shown;
    });
  };

  // A change sent but not confirmed ends with the program's word on it,
  // once a read after it told: the device has it, or it was not written.
  SettingsForm.prototype.decide = function (key, writes) {
    var r = this.rows[key];
    var write = writes && writes[key];
    if (!r.sent || !write || typeof write !== "object" || r.field.controlValue(write.value) !== r.field.expected(r.sent.value))
      return;
    if (write.state === "confirmed") this.setState(key, "confirmed", "");
    else if (write.state === "failed") this.setState(key, "failed", String(write.reason || "the write failed"));
  };

  // Another device is shown: nothing of the one before stays, neither its
  // marks nor what was being typed; the next readout fills the form.
  SettingsForm.prototype.reset = function () {
    var self = this;
    this.generation += 1;
    this.latest = {};
    this.readState = NO_READ_STATE;
    this.page = null;
    this.marks = {};
    Object.keys(this.rows).forEach(function (key) {
      var r = self.rows[key];
      r.edited = false;
      if (document.activeElement === r.input) r.input.blur();
      r.sent = null;
      r.typed = "";
      self.setState(key, "", "");
      r.input.value = r.field.type === "select" ? "" : UNREAD;
    });
  };

  // Whether the setting's value was read: never read, it takes no input.
  SettingsForm.prototype.showRead = function (r) {
    var key = r.field.key;
    var unknown = this.unread(key);
    var stale = !unknown && key in this.readState.stale;
    r.row.dataset.read = unknown ? "unknown" : stale ? "stale" : "";
    r.read.textContent = unknown
      ? "not read from the device yet"
      : stale
        ? "last read " + ageText(this.readState.stale[key]) + " ago"
        : "";
    r.input.disabled = unknown;
  };

  // An entry the list has no name for: a code of the device's own, or the
  // mark of a value not read, shown as such rather than as a wrong name.
  SettingsForm.prototype.extraOption = function (r, text) {
    var extra = r.input.querySelector("option[data-extra]");
    if (text === null) {
      if (extra) extra.remove();
      return;
    }
    if (!extra) extra = r.input.appendChild(element("option", { value: "", "data-extra": "", disabled: "" }));
    extra.textContent = text;
  };

  // While the device or the program does not answer, the values shown may
  // be stale: the form is dimmed and takes no input until the link is back.
  SettingsForm.prototype.lock = function (locked) {
    this.container.inert = locked;
    this.container.classList.toggle("locked", locked);
  };

  QVM.SettingsForm = SettingsForm;
})((window.QVM = window.QVM || {}));
