// The settings form: one control per writable key, grouped as the device
// groups them, kept up to date from the readouts. A control the operator is
// editing, whose change is on its way, or that holds a value that was not
// written, is left alone. A number is committed on Enter or when its field
// loses focus, never on each step of the arrow keys.
(function (QVM) {
  "use strict";

  var STATUS_TEXT = { "": "", asking: "…", pending: "waiting…", confirmed: "✓ saved" };
  // States in which the control shows the operator's value, not the device's.
  var HELD = { refused: true, failed: true };

  function element(tag, attributes, text) {
    var e = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      e.setAttribute(name, attributes[name]);
    });
    if (text) e.textContent = text;
    return e;
  }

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
      type: "number",
      step: field.step,
      inputmode: field.step === 1 ? "numeric" : "decimal",
      required: "",
    });
  }

  function SettingsForm(container, readOnlyList) {
    this.rows = {}; // key -> {field, row, input, status, unit, sent}
    this.readOnly = {}; // key -> element
    this.latest = {}; // the last readout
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
    var row = element("div", { class: "setting", "data-key": field.key, "data-state": "" });
    var input = control(field);
    var label = row.appendChild(element("label", { for: input.id }, field.label));
    var unit = label.appendChild(element("span", { class: "unit" }));
    row.appendChild(input);
    var status = row.appendChild(element("span", { class: "status", id: "status-" + field.key, "aria-live": "polite" }));
    var described = [status.id];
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
    this.rows[field.key] = { field: field, row: row, input: input, status: status, unit: unit, sent: null, edited: false };
    return row;
  };

  // Set by the owner: called with (field, value) for a valid change, value
  // in the field's normal form.
  SettingsForm.prototype.onChange = null;

  SettingsForm.prototype.deviceValue = function (key) {
    return key in this.latest ? this.rows[key].field.controlValue(this.latest[key]) : null;
  };

  SettingsForm.prototype.commit = function (key) {
    var r = this.rows[key];
    var state = r.row.dataset.state;
    if (state === "asking") return;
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
    var isDevices = value === this.deviceValue(key) && (state !== "failed" || QVM.deviceAnswering());
    if (state === "pending" ? value === r.sent.value : isDevices) {
      if (HELD[state]) this.setState(key, "", "");
      return;
    }
    r.sent = { value: value, before: this.deviceValue(key) };
    if (!r.field.linkCutting) {
      this.onChange(r.field, value);
      return;
    }
    var self = this;
    this.setState(key, "asking", "");
    QVM.askLinkCutting([{ field: r.field, value: value }]).then(function (yes) {
      if (yes) {
        self.onChange(r.field, value);
        return;
      }
      self.setState(key, "", "");
      if (key in self.latest) r.input.value = self.deviceValue(key);
    });
  };

  SettingsForm.prototype.keeps = function (key, value) {
    var r = this.rows[key];
    return value === null ? "" : "; the device keeps " + r.field.valueText(value, this.latest);
  };

  SettingsForm.prototype.refuse = function (key, typed) {
    var r = this.rows[key];
    r.typed = typed;
    this.setState(
      key,
      "refused",
      (typed === "" ? "An empty value is" : typed) +
        " not sent" +
        this.keeps(key, this.deviceValue(key)) +
        ". Enter " +
        r.field.allowed(this.latest) +
        "."
    );
  };

  SettingsForm.prototype.setState = function (key, state, reason) {
    var r = this.rows[key];
    var text = STATUS_TEXT[state];
    if (state === "refused") text = reason;
    if (state === "failed")
      text = r.sent
        ? r.field.valueText(r.sent.value, this.latest) + " not written: " + reason + this.keeps(key, r.sent.before) + "."
        : "Not written: " + reason + ".";
    r.row.dataset.state = state;
    // Unchanged text is left alone, so that it is not announced again.
    if (r.status.textContent !== text) r.status.textContent = text;
    r.status.title = state === "pending" ? reason : "";
    if (HELD[state]) r.input.setAttribute("aria-invalid", "true");
    else r.input.removeAttribute("aria-invalid");
    if (key === "display_mode")
      document.getElementById("group-display").classList.toggle("reloading", state === "pending");
  };

  // Shows a settings readout.
  SettingsForm.prototype.update = function (settings) {
    var self = this;
    this.latest = settings;
    Object.keys(this.rows).forEach(function (key) {
      var r = self.rows[key];
      var unit = r.field.unit(settings);
      r.unit.textContent = unit ? " (" + unit + ")" : "";
      var state = r.row.dataset.state;
      if (!(key in settings) || state === "pending" || state === "asking" || document.activeElement === r.input) return;
      var value = r.field.controlValue(settings[key]);
      if (HELD[state]) {
        // A value not written stays for the operator to correct or send
        // again, until the device itself reports it.
        if (QVM.deviceAnswering() && r.field.parse(r.input.value.trim(), settings) === value) self.setState(key, "", "");
        else if (state === "refused") self.refuse(key, r.typed);
        return;
      }
      if (r.field.type === "select") self.unknownOption(r, value === "" ? settings[key] : null);
      r.input.value = value;
    });
    Object.keys(this.readOnly).forEach(function (key) {
      if (key in settings) self.readOnly[key].textContent = settings[key] === "" ? "–" : String(settings[key]);
    });
  };

  // A code the list has no name for is shown as such rather than as a wrong name.
  SettingsForm.prototype.unknownOption = function (r, code) {
    var unknown = r.input.querySelector("option[data-unknown]");
    if (code === null) {
      if (unknown) unknown.remove();
      return;
    }
    if (!unknown) unknown = r.input.appendChild(element("option", { value: "", "data-unknown": "", disabled: "" }));
    unknown.textContent = "Code " + code + " (the device's own code)";
  };

  // While the device or the program does not answer, the values shown may
  // be stale: the form is dimmed and takes no input until the link is back.
  SettingsForm.prototype.lock = function (locked) {
    this.container.inert = locked;
    this.container.classList.toggle("locked", locked);
  };

  QVM.SettingsForm = SettingsForm;
})((window.QVM = window.QVM || {}));
