// Every writable setting of the device, as the settings form shows it and as
// "/setdata.cgi" takes it. A field turns a readout value into its control's
// text (controlValue), reads what the operator typed (parse: the control text
// in its normal form, or null when the setting cannot hold it; `allowed`
// says in words what it can hold), gives the text to send (sendText) and what
// a later readout shows once the device has taken the change (expected).
// Fields whose unit or range depends on other settings take the latest
// readout as their last argument.
(function (QVM) {
  "use strict";

  var RELAY_FUNCTIONS = [
    "Thermostat",
    "Hygrostat",
    "Temperature Alarm",
    "Humidity Alarm",
    "Temperature Switch",
    "Humidity Switch",
  ];
  // The quantity each relay function switches on, by function code.
  var RELAY_QUANTITY = ["temperature", "humidity", "temperature", "humidity", "temperature", "humidity"];
  var PARITIES = ["None", "Odd", "Even"];
  var ON_OFF = ["Off", "On"];

  // What each kind of register holds back unchanged, as the device reads
  // it; a number outside its range would reach the device cut to fit.
  var RANGES = {
    byte: { min: 0, max: 255, what: "one byte on the device" },
    unsigned16: { min: 0, max: 65535, what: "a 16-bit register on the device" },
    // A byte too, but a device at 0 or above 247 no longer answers.
    slaveAddress: { min: 1, max: 247, what: "the addresses a Modbus device can have" },
  };

  // The device keeps temperature and humidity values in tenths of the unit
  // it shows. The ranges are those a sensor of this kind can meet, not what
  // the register could hold. Unit 1 is Fahrenheit (tunit).
  var QUANTITIES = {
    temperature: function (settings) {
      var f = settings && settings.tunit === 1;
      return f
        ? { unit: "°F", limit: [-58, 302], offset: [-36, 36] }
        : { unit: "°C", limit: [-50, 150], offset: [-20, 20] };
    },
    humidity: function () {
      return { unit: "%RH", limit: [0, 100], offset: [-20, 20] };
    },
    // A relay whose function code has no name: its values as the device
    // keeps them, tenths of whatever it switches on.
    unknown: function () {
      return { unit: "", limit: [-3276.8, 3276.7], offset: [-3276.8, 3276.7] };
    },
  };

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

  function base(key, label, hint) {
    return {
      key: key,
      label: label,
      hint: hint || "",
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
  function number(key, label, register, hint) {
    var range = RANGES[register];
    var field = base(key, label, hint);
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
  // names the quantity; kind is "limit" or "offset".
  function tenths(key, label, quantityOf, kind, hint) {
    var field = base(key, label, hint);
    field.type = "number";
    field.step = 0.1;
    var quantity = function (settings) {
      return QUANTITIES[quantityOf(settings)](settings);
    };
    field.unit = function (settings) {
      return quantity(settings).unit;
    };
    field.range = function (settings) {
      var q = quantity(settings)[kind];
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
    return field;
  }

  // A choice sent by its name (or its code, when byCode), with the code the
  // readout carries being the name's place in the list.
  function choice(key, label, names, byCode, hint) {
    var options = names.map(function (name, code) {
      return { value: byCode ? String(code) : name, text: name };
    });
    var field = base(key, label, hint);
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
    return field;
  }

  function constant(name) {
    return function () {
      return name;
    };
  }

  var DEVICE_CODE = function (what) {
    return "the device's " + what + " code";
  };

  function displayFields(hu) {
    var quantity = constant(hu ? "humidity" : "temperature");
    var what = hu ? "Humidity" : "Temperature";
    var upper = tenths(hu ? "uplimitHu" : "uplimit", "Upper limit", quantity, "limit");
    var lower = tenths(hu ? "lolimitHu" : "lolimit", "Lower limit", quantity, "limit");
    // Each limit names the other and which side of it it belongs on.
    upper.otherLimit = { key: lower.key, name: "the lower limit", side: 1 };
    lower.otherLimit = { key: upper.key, name: "the upper limit", side: -1 };
    return [
      tenths(hu ? "offsetHu" : "offset", what + " offset", quantity, "offset", "added to the reading"),
      upper,
      lower,
      number(hu ? "dspcolorHu" : "dspcolor", "Display colour", "byte", DEVICE_CODE("colour")),
      number(hu ? "colortempHu" : "colortemp", "Colour setting", "byte", DEVICE_CODE("colour setting")),
      number(hu ? "nuoflevelcolhum" : "nuoflevelcoltemp", "Colour levels", "byte", "number of levels"),
      choice(hu ? "blinkdisplayHu" : "blinkdisplay", "Blinking", ON_OFF, true),
    ];
  }

  function relayFields(n) {
    var quantity = function (settings) {
      var code = settings ? settings["rele" + n + "_func"] : 0;
      return RELAY_QUANTITY[code] || "unknown";
    };
    var hint = "follows the relay's function";
    var func = choice("rele" + n + "_func", "Function", RELAY_FUNCTIONS, false);
    // The values that a change of the quantity switched on turns into
    // another unit.
    func.thresholds = ["relay" + n + "Off", "relay" + n + "On"];
    func.owner = "relay " + n;
    return [
      func,
      tenths("relay" + n + "Off", "Off value", quantity, "limit", hint),
      tenths("relay" + n + "On", "On value", quantity, "limit", hint),
      choice("relay" + n + "_OnOff", "Relay", ON_OFF, true),
    ];
  }

  function sensorFields(n) {
    var connect = number("sens" + n + "_connect", "Connection", "byte", DEVICE_CODE("connection") + "; 1 is kept as 3");
    // The device keeps 3 for a connection of 1.
    connect.expected = function (canonical) {
      return canonical === "1" ? "3" : canonical;
    };
    return [
      connect,
      number("sens" + n + "_id", "Sensor id", "byte"),
      number("sens" + n + "_function", "Function", "byte", DEVICE_CODE("function")),
      number("sens" + n + "_temp_addr", "Temperature register", "unsigned16"),
      number("sens" + n + "_hum_addr", "Humidity register", "unsigned16"),
    ];
  }

  var brightnessMode = choice("brmode", "Mode", ["Direct", "Automatic"], false);
  // The device keeps 0 for direct and any other code for automatic.
  brightnessMode.controlValue = function (readout) {
    return readout === 0 ? "Direct" : "Automatic";
  };

  var BAUD_CODE = DEVICE_CODE("baud-rate");
  var TEMPERATURE_DISPLAY = displayFields(false);
  var HUMIDITY_DISPLAY = displayFields(true);

  var GROUPS = [
    {
      id: "display",
      title: "Display",
      note: "The values below belong to the selected display page; changing the page loads its values.",
      sections: [
        { title: "", fields: [choice("display_mode", "Display page", ["Page 0", "Page 1", "Page 2"], true)] },
        { title: "Temperature", fields: TEMPERATURE_DISPLAY },
        { title: "Humidity", fields: HUMIDITY_DISPLAY },
      ],
    },
    {
      id: "unit",
      title: "Unit",
      sections: [{ title: "", fields: [choice("tunit", "Temperature unit", ["Celsius", "Fahrenheit"], false)] }],
    },
    {
      id: "relays",
      title: "Relays",
      sections: [
        { title: "Relay 1", fields: relayFields(1) },
        { title: "Relay 2", fields: relayFields(2) },
      ],
    },
    {
      id: "sensors",
      title: "External sensors",
      sections: [
        { title: "Sensor 1", fields: sensorFields(1) },
        { title: "Sensor 2", fields: sensorFields(2) },
        {
          title: "Sensor line (both sensors)",
          fields: [number("sens_bdrate", "Baud code", "byte", BAUD_CODE), choice("sens_parity", "Parity", PARITIES, true)],
        },
      ],
    },
    {
      id: "ports",
      title: "Ports",
      sections: [
        {
          title: "RS-485",
          fields: [
            number("addr_rs485", "Modbus address", "slaveAddress"),
            number("rs485_bdrate", "Baud code", "byte", BAUD_CODE),
            choice("rs485_parity", "Parity", PARITIES, true),
          ],
        },
        {
          title: "USB",
          fields: [number("usb_bdrate", "Baud code", "byte", BAUD_CODE), choice("usb_parity", "Parity", PARITIES, true)],
        },
      ],
    },
    {
      id: "brightness",
      title: "Brightness",
      sections: [{ title: "", fields: [brightnessMode, number("brlevel", "Level", "byte", "brightness level")] }],
    },
  ];

  // Read-only values of the readout, shown as the device reports them.
  var READ_ONLY = [
    { key: "firmware", label: "Firmware" },
    { key: "model", label: "Model" },
    { key: "bicolor", label: "Bicolour setting" },
    { key: "usb_stop_bit", label: "USB stop bits" },
    { key: "rs485_stop_bit", label: "RS-485 stop bits" },
    { key: "sens_stop_bit", label: "Sensor line stop bits" },
    { key: "mac", label: "MAC address" },
    { key: "ipaddress", label: "IP address" },
    { key: "subnet", label: "Subnet" },
    { key: "gateway", label: "Gateway" },
    { key: "ip_port_serv", label: "Server port" },
    { key: "ip_port_mdb", label: "Modbus TCP port" },
    { key: "sens1_ip_address", label: "Sensor 1 address" },
    { key: "sens1_port", label: "Sensor 1 port" },
    { key: "sens2_ip_address", label: "Sensor 2 address" },
    { key: "sens2_port", label: "Sensor 2 port" },
  ];

  // Changes after which the device no longer answers as before: the page
  // asks first, saying what happens and what to do afterwards.
  var USB_LINK =
    "The device then talks on its USB port with the new line settings, and the configurator loses its link " +
    "to the device until it reopens the port with them.";
  var REOPEN_PORT =
    'In the configurator\'s window, open the serial dialog "...", choose the baud rate and parity the device ' +
    "now uses, confirm with OK, and press Search to reopen the port with the new line settings.";
  var LINK_CUTTING = {
    usb_bdrate: { what: "the USB baud code", effect: USB_LINK, after: REOPEN_PORT },
    usb_parity: { what: "the USB parity", effect: USB_LINK, after: REOPEN_PORT },
    addr_rs485: {
      what: "the RS-485 Modbus address",
      effect: "A device on the RS-485 bus then answers only at its new address.",
      after:
        "Every Modbus master on that bus has to use the new address. If the configurator reaches " +
        "the device over that bus, press Search in its window to find the device at its new address.",
    },
  };

  var FIELDS = {};
  GROUPS.forEach(function (group) {
    group.sections.forEach(function (section) {
      section.fields.forEach(function (field) {
        field.linkCutting = LINK_CUTTING[field.key] || null;
        FIELDS[field.key] = field;
      });
    });
  });

  QVM.settings = {
    // The display page that a display_mode code selects.
    pageOf: function (code) {
      return code === 1 || code === 2 ? code : 0;
    },
    GROUPS: GROUPS,
    READ_ONLY: READ_ONLY,
    FIELDS: FIELDS,
    // The display page's own values: these keys follow display_mode.
    DISPLAY_KEYS: TEMPERATURE_DISPLAY.concat(HUMIDITY_DISPLAY).map(function (f) {
      return f.key;
    }),
    // How the device's serial links are set: a restore leaves them alone
    // unless the operator asks for them.
    LINK_KEYS: ["usb_bdrate", "usb_parity", "rs485_bdrate", "rs485_parity", "addr_rs485"],
    // The writable keys in the order a restore writes them: the display page
    // first, since the display values that follow belong to it; the changes
    // that cut the link last, so that the others still reach the device.
    KEYS: ["display_mode"]
      .concat(
        Object.keys(FIELDS).filter(function (k) {
          return k !== "display_mode" && !FIELDS[k].linkCutting;
        })
      )
      .concat(Object.keys(LINK_CUTTING)),
  };
})((window.QVM = window.QVM || {}));
