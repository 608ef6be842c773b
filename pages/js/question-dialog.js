// Asks the operator before a change that is likely a slip, in a dialog of
// the page itself; it may also ask for values the change needs. Cancel, or
// Escape, changes nothing.
(function (QVM) {
  "use strict";

  function byId(id) {
    return document.getElementById(id);
  }

  // question: {title, text, yes (the button's text), inputs}; inputs:
  // [{label, check(text) -> {value} or {problem}}]. Resolves with the
  // checked values in the order of inputs (none without inputs) once the
  // operator goes ahead, or with null.
  QVM.ask = function (question) {
    var dialog = byId("ask");
    if (dialog.open) return Promise.resolve(null);
    var inputs = question.inputs || [];
    byId("ask-title").textContent = question.title;
    byId("ask-text").textContent = question.text;
    byId("ask-yes").textContent = question.yes;
    var problem = byId("ask-problem");
    problem.textContent = "";
    var box = byId("ask-inputs");
    box.replaceChildren();
    var controls = inputs.map(function (input, i) {
      var row = box.appendChild(document.createElement("div"));
      row.className = "setting";
      var label = row.appendChild(document.createElement("label"));
      var control = row.appendChild(document.createElement("input"));
      control.id = label.htmlFor = "ask-input-" + i;
      label.textContent = input.label;
      control.type = "text";
      control.inputMode = "decimal";
      control.autocomplete = "off";
      // Enter answers yes, not the form's first button.
      control.addEventListener("keydown", function (event) {
        if (event.key !== "Enter") return;
        event.preventDefault();
        byId("ask-form").requestSubmit(byId("ask-yes"));
      });
      return control;
    });
    var form = byId("ask-form");
    var values = null;
    var submit = function (event) {
      if (event.submitter && event.submitter.value !== "yes") return;
      var checked = inputs.map(function (input, i) {
        return input.check(controls[i].value.trim());
      });
      var bad = checked.findIndex(function (c) {
        return "problem" in c;
      });
      if (bad >= 0) {
        event.preventDefault();
        problem.textContent = inputs[bad].label + ": " + checked[bad].problem;
        controls[bad].focus();
        return;
      }
      values = checked.map(function (c) {
        return c.value;
      });
    };
    form.addEventListener("submit", submit);
    dialog.returnValue = "";
    return new Promise(function (resolve) {
      dialog.addEventListener(
        "close",
        function () {
          form.removeEventListener("submit", submit);
          resolve(dialog.returnValue === "yes" ? values : null);
        },
        { once: true }
      );
      dialog.showModal();
      (controls[0] || byId("ask-no")).focus();
    });
  };
})((window.QVM = window.QVM || {}));
