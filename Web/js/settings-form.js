// The settings form: one control per writable key, grouped as the device
// groups them, kept up to date from the readouts. A control the operator is
// editing, or whose change is on its way, is left alone.
(function (QVM) {
  "use strict";

  var STATUS_TEXT = { "": "", asking: "…", pending: "…", confirmed: "✓ saved", failed: "" };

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
      min: field.min,
      max: field.max,
      step: 1,
      inputmode: "numeric",
      required: "",
    });
  }

  function SettingsForm(container, readOnlyList) {
    this.rows = {}; // key -> {field, row, input, status}
    this.readOnly = {}; // key -> element
    this.latest = {}; // the last readout, to put a field back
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
    row.appendChild(element("label", { for: input.id }, field.label));
    row.appendChild(input);
    var status = row.appendChild(element("span", { class: "status", "aria-live": "polite" }));
    if (field.hint) row.appendChild(element("small", { class: "hint" }, field.hint));
    var self = this;
    input.addEventListener("change", function () {
      self.changed(field.key);
    });
    this.rows[field.key] = { field: field, row: row, input: input, status: status };
    return row;
  };

  // Set by the owner: called with (field, value) for a valid change.
  SettingsForm.prototype.onChange = null;

  SettingsForm.prototype.changed = function (key) {
    var r = this.rows[key];
    var value = r.input.value.trim();
    if (!r.field.accepts(value)) {
      var given = value === "" ? "enter " : value + " is not ";
      this.setState(key, "failed", "Not sent: " + given + r.field.allowed + ".");
      return;
    }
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
      if (key in self.latest) r.input.value = r.field.controlValue(self.latest[key]);
    });
  };

  SettingsForm.prototype.setState = function (key, state, reason) {
    var r = this.rows[key];
    r.row.dataset.state = state;
    r.status.textContent = state === "failed" ? reason : STATUS_TEXT[state];
    r.status.title = reason || "";
    if (key === "display_mode")
      document.getElementById("group-display").classList.toggle("reloading", state === "pending");
  };

  // Shows a settings readout.
  SettingsForm.prototype.update = function (settings) {
    var self = this;
    this.latest = settings;
    Object.keys(this.rows).forEach(function (key) {
      var r = self.rows[key];
      var busy = r.row.dataset.state === "pending" || r.row.dataset.state === "asking";
      if (!(key in settings) || busy || document.activeElement === r.input) return;
      var value = r.field.controlValue(settings[key]);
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
    unknown.textContent = "Unknown (code " + code + ")";
  };

  QVM.SettingsForm = SettingsForm;
})((window.QVM = window.QVM || {}));
