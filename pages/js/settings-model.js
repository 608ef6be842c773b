// Every writable setting of the device, as the settings form shows it and as
// "/setdata.cgi" takes it, built from the model the program serves
// ("/settings-model.json"). A field turns a readout value into its control's
// text (controlValue), reads what the operator typed (parse: the control text
// in its normal form, or null when the setting cannot hold it; `allowed`
// says in words what it can hold), gives the text to send (sendText) and what
// a later readout shows once the device has taken the change (expected).
// Fields whose unit or range depends on other settings take the latest
// readout as their last argument. An entry is a field as the model lists it.
(function (QVM) {
  "use strict";

  function wholeNumber(text) {
    return /^[+-]?\d+$/.test(text) ? Number(text) : null;
  }

  // A decimal comma is a decimal point, as typed on a keyboard set up for
  // a language that writes one.
  function tenthsNumber(text) {
    return /^[+-]?(\d+([.,]\d?)?|[.,]\d)$/.test(text) ? Number(text.replace(",", ".")) : null;
  }

  // Why a typed text is no number at all, where a separator or a space is
  // to blame; else "".
  function numberProblem(text) {
    if (/\s/.test(text)) return "a number has no spaces in it";
    if ((text.match(/[.,]/g) || []).length > 1)
      return "a number has at most one decimal separator (a point or a comma) and no thousands separator";
    return "";
  }

  function format(n, decimals) {
    // No "-0.0" for a value that rounds to zero.
    return (Object.is(n, -0) ? 0 : n).toFixed(decimals);
  }

  function base(entry) {
    return {
      key: entry.key,
      label: entry.label,
      hint: entry.hint,
      unit: function () {
        return "";
      },
      expected: function (canonical) {
        return canonical;
      },
      problem: function () {
        return "";
      },
    };
  }

  // What number and tenths fields share: reading typed text as a number,
  // and the arrow keys' step from it.
  function numeric(field, read, decimals) {
    field.problem = numberProblem;
    // The text one step up (direction 1) or down (-1) from text, kept in
    // the field's range; from the range's low end when text is no number.
    field.stepped = function (text, direction, settings) {
      var r = field.range(settings);
      var n = read(text.trim());
      n = n === null ? r.min : n + direction * field.step;
      return format(Math.min(r.max, Math.max(r.min, Math.round(n * 10) / 10)), decimals);
    };
  }

  // A whole number that its register holds, sent in its normal form ("007"
  // goes as 7, which is what the device then reports).
  function number(entry, range) {
    var field = base(entry);
    field.type = "number";
    field.step = 1;
    field.range = function () {
      return range;
    };
    field.allowed = function () {
      return "a whole number from " + range.min + " to " + range.max + " (" + range.what + ")";
    };
    numeric(field, wholeNumber, 0);
    field.controlValue = function (readout) {
      return String(readout);
    };
    field.parse = function (text) {
      var n = wholeNumber(text);
      return n !== null && n >= range.min && n <= range.max ? String(n) : null;
    };
    field.sendText = function (canonical) {
      return canonical;
    };
    field.valueText = function (canonical) {
      return canonical;
    };
    return field;
  }

  // A temperature or humidity value, shown and typed in its unit with one
  // decimal and sent in the tenths the device keeps. quantityOf(settings)
  // names the quantity; rangesOf(name, settings) gives its unit and ranges.
  function tenths(entry, quantityOf, rangesOf) {
    var field = base(entry);
    field.type = "number";
    field.step = 0.1;
    var quantity = function (settings) {
      return rangesOf(quantityOf(settings), settings);
    };
    field.unit = function (settings) {
      return quantity(settings).unit;
    };
    field.range = function (settings) {
      var q = quantity(settings)[entry.span];
      return { min: q[0], max: q[1] };
    };
    field.allowed = function (settings) {
      var r = field.range(settings);
      var unit = field.unit(settings);
      return "a number from " + format(r.min, 1) + " to " + format(r.max, 1) + (unit ? " " + unit : "") + ", one decimal";
    };
    numeric(field, tenthsNumber, 1);
    field.quantity = quantityOf;
    field.controlValue = function (readout) {
      return format(readout / 10, 1);
    };
    field.parse = function (text, settings) {
      var n = tenthsNumber(text);
      var r = field.range(settings);
      return n !== null && n >= r.min && n <= r.max ? format(n, 1) : null;
    };
    field.sendText = function (canonical) {
      return String(Math.round(Number(canonical) * 10));
    };
    field.valueText = function (canonical, settings) {
      var unit = field.unit(settings);
      return canonical + (unit ? " " + unit : "");
    };
    if (entry.otherLimit) field.otherLimit = entry.otherLimit;
    return field;
  }

  // A choice sent by its name (or its code), with the code the readout
  // carries being the name's place in the list.
  function choice(entry) {
    var names = entry.names;
    var options = names.map(function (name, code) {
      return { value: entry.sentByName ? name : String(code), text: name };
    });
    var field = base(entry);
    field.type = "select";
    field.options = options;
    field.allowed = function () {
      return "one of " + names.join(", ");
    };
    field.controlValue = function (readout) {
      var option = options[readout];
      return option ? option.value : "";
    };
    field.parse = function (text) {
      return options.some(function (o) {
        return o.value === text;
      })
        ? text
        : null;
    };
    field.sendText = function (canonical) {
      return canonical;
    };
    field.valueText = function (canonical) {
      var option = options.find(function (o) {
        return o.value === canonical;
      });
      return option ? option.text : "code " + canonical;
    };
    // The code the device keeps for a control value.
    field.code = function (canonical) {
      return options.findIndex(function (o) {
        return o.value === canonical;
      });
    };
    if (entry.thresholds) {
      // The values that a change of the quantity switched on turns into
      // another unit.
      field.thresholds = entry.thresholds;
      field.owner = entry.owner;
    }
    return field;
  }

  // Device habits a readout shows after a write, with the numbers the model
  // gives for them (entry.habit).
  var QUIRKS = {
    none: function () {},
    // The device keeps habit.kept for a written habit.written.
    oneKeptAsThree: function (field, habit) {
      var written = String(habit.written);
      var kept = String(habit.kept);
      field.expected = function (canonical) {
        return canonical === written ? kept : canonical;
      };
    },
    // The device keeps 0 for the first name, and any other code reads as
    // the code habit.kept.
    nonZeroIsSecondName: function (field, habit) {
      field.controlValue = function (readout) {
        return field.options[readout === 0 ? 0 : habit.kept].value;
      };
    },
  };

  // The settings object the page works with, from the served model.
  function build(model) {
    // A quantity's unit and ranges follow the temperature unit (tunit).
    var rangesOf = function (name, settings) {
      var byUnit = model.quantities[name];
      return byUnit[settings ? settings.tunit : 0] || byUnit[0];
    };
    // A relay's values measure what its function switches on.
    var quantityOf = function (entry) {
      if (entry.quantity !== "relay")
        return function () {
          return entry.quantity;
        };
      return function (settings) {
        var code = settings ? settings[entry.follows] : 0;
        return model.relayQuantities[code] || "unknown";
      };
    };
    var make = {
      number: function (entry) {
        return number(entry, model.numberRanges[entry.range]);
      },
      tenths: function (entry) {
        return tenths(entry, quantityOf(entry), rangesOf);
      },
      choice: choice,
    };

    var FIELDS = {};
    var groups = model.groups.map(function (group) {
      return {
        id: group.id,
        title: group.title,
        note: group.note,
        sections: group.sections.map(function (section) {
          return {
            title: section.title,
            fields: section.fields.map(function (entry) {
              var field = make[entry.kind](entry);
              QUIRKS[entry.quirk](field, entry.habit);
              field.linkCutting = entry.linkCut;
              FIELDS[field.key] = field;
              return field;
            }),
          };
        }),
      };
    });

    return {
      // The display page that a display_mode code selects.
      pageOf: function (code) {
        var pages = model.displayPages;
        return typeof code === "number" && code in pages.byCode ? pages.byCode[code] : pages.otherwise;
      },
      // How long a change is followed before the page gives up on it: the
      // program has ended every write it took by then.
      WRITE_FOLLOW_LIMIT_MS: model.writes.followLimitMs,
      GROUPS: groups,
      // Read-only values of the readout, shown as the device reports them.
      READ_ONLY: model.readOnly,
      FIELDS: FIELDS,
      // The display page's own values: these keys follow display_mode.
      DISPLAY_KEYS: model.displayKeys,
      // How the device's serial links are set: a restore leaves them alone
      // unless the operator asks for them.
      LINK_KEYS: model.linkKeys,
      // The writable keys in the order a restore writes them: the display
      // page first, the changes that cut the link last.
      KEYS: model.keys,
    };
  }

  // Resolves with QVM.settings once the model has come; a failed fetch is
  // asked for again on the next call.
  QVM.loadSettings = QVM.api.modelLoader(function (model) {
    QVM.settings = build(model);
    return QVM.settings;
  });
})((window.QVM = window.QVM || {}));
