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

  // changes: [{field, value}] with field.linkCutting set and value the
  // control value. Resolves with true when the operator goes ahead.
  QVM.askLinkCutting = function (changes) {
    var dialog = byId("link-cut");
    if (dialog.open) return Promise.resolve(false);
    var cuts = changes.map(function (c) {
      return c.field.linkCutting;
    });
    byId("link-cut-title").textContent =
      changes.length === 1
        ? "Change " + cuts[0].what + " to " + changes[0].field.valueText(changes[0].value) + "?"
        : "Change " +
          unique(
            cuts.map(function (cut) {
              return cut.what;
            })
          ).join(" and ") +
          "?";
    var list = byId("link-cut-changes");
    list.replaceChildren();
    if (changes.length > 1) {
      changes.forEach(function (c) {
        var item = document.createElement("li");
        item.textContent = c.field.linkCutting.what + ": " + c.field.valueText(c.value);
        list.appendChild(item);
      });
    }
    list.hidden = changes.length < 2;
    byId("link-cut-effect").textContent = unique(
      cuts.map(function (cut) {
        return cut.effect;
      })
    ).join(" ");
    byId("link-cut-after").textContent = unique(
      cuts.map(function (cut) {
        return cut.after;
      })
    ).join(" ");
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
