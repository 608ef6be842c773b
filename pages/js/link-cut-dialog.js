// Asks before changes that cut a link to the device, in a dialog of the page
// itself: it says what the change does and what to do afterwards. Cancel is
// the default, so that Enter or Escape changes nothing.
(function (QVM) {
  "use strict";

  function byId(id) {
    return document.getElementById(id);
  }

  function unique(texts) {
    return texts.filter(function (text, i) {
      return texts.indexOf(text) === i;
    });
  }

  function element(tag, text) {
    var e = document.createElement(tag);
    e.textContent = text;
    return e;
  }

  // changes: [{field, value}] with field.linkCutting set and value the
  // control value. Resolves with true when the operator goes ahead.
  QVM.askLinkCutting = function (changes) {
    var dialog = byId("link-cut");
    if (dialog.open) return Promise.resolve(false);
    var cuts = changes.map(function (c) {
      return c.field.linkCutting;
    });
    var texts = function (part) {
      return unique(
        cuts.map(function (cut) {
          return cut[part];
        })
      );
    };
    byId("link-cut-title").textContent =
      changes.length === 1
        ? "Change " + cuts[0].what + " to " + changes[0].field.valueText(changes[0].value) + "?"
        : "Change the device's link settings?";
    var list = byId("link-cut-changes");
    list.replaceChildren();
    if (changes.length > 1) {
      changes.forEach(function (c) {
        list.appendChild(element("li", c.field.linkCutting.what + ": " + c.field.valueText(c.value)));
      });
    }
    list.hidden = changes.length < 2;
    byId("link-cut-effect").textContent = texts("effect").join(" ");
    var after = byId("link-cut-after");
    after.replaceChildren(element("strong", "Afterwards"));
    texts("after").forEach(function (text) {
      after.appendChild(element("p", text));
    });
    dialog.returnValue = "";
    return new Promise(function (resolve) {
      dialog.addEventListener(
        "close",
        function () {
          resolve(dialog.returnValue === "change");
        },
        { once: true }
      );
      dialog.showModal();
    });
  };
})((window.QVM = window.QVM || {}));
