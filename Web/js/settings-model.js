// Every writable setting of the device, as the settings form shows it and as
// "/setdata.cgi" takes it. A field knows its control's value for a readout
// value, the values it accepts (and `allowed`, which says so in words), the
// text to send, what a later readout must carry once the device has taken
// the change, and whether the change cuts a link to the device.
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
  var PARITIES = ["None", "Odd", "Even"];

  // What each kind of register holds back unchanged, as the device reads
  // it; a number outside its range would reach the device cut to fit.
  var RANGES = {
    byte: { min: 0, max: 255, what: "one byte on the device" },
    signed16: { min: -32768, max: 32767, what: "a signed 16-bit register on the device" },
    unsigned16: { min: 0, max: 65535, what: "a 16-bit register on the device" },
    // A byte too, but a device at 0 or above 247 no longer answers.
    slaveAddress: { min: 1, max: 247, what: "the addresses a Modbus device can have" },
  };

  // A whole number that its register holds, sent as it is typed.
  function number(key, label, register, hint) {
    var range = RANGES[register];
    var allowed = "a whole number from " + range.min + " to " + range.max + " (" + range.what + ")";
    return {
      key: key,
      label: label,
      type: "number",
      min: range.min,
      max: range.max,
      hint: hint || "",
      allowed: allowed,
      controlValue: function (readout) {
        return String(readout);
      },
      valueText: function (value) {
        return value;
      },
      // The value a readout shows once the device has taken `sent`.
      expected: function (sent) {
        return sent;
      },
      accepts: function (text) {
        return /^-?\d+$/.test(text) && Number(text) >= range.min && Number(text) <= range.max;
      },
    };
  }

  // A choice sent by its name (or its code, when byCode), with the code the
  // readout carries being the name's place in the list.
  function choice(key, label, names, byCode, hint) {
    var options = names.map(function (name, code) {
      return { value: byCode ? String(code) : name, text: name };
    });
    return {
      key: key,
      label: label,
      type: "select",
      options: options,
      hint: hint || "",
      allowed: "one of " + names.join(", "),
      controlValue: function (readout) {
        var option = options[readout];
        return option ? option.value : "";
      },
      valueText: function (value) {
        var option = options.find(function (o) {
          return o.value === value;
        });
        return option ? option.text : value;
      },
      expected: function (sent) {
        return sent;
      },
      accepts: function (text) {
        return options.some(function (o) {
          return o.value === text;
        });
      },
    };
  }

  var TENTHS = "in tenths (−15 is −1.5)";
  var BAUD_CODE = "the device's baud-rate code";

  function displayFields(suffix, what) {
    var hu = suffix === "Hu";
    return [
      number(hu ? "offsetHu" : "offset", what + " offset", "signed16", TENTHS),
      number(hu ? "uplimitHu" : "uplimit", "Upper limit", "signed16", TENTHS),
      number(hu ? "lolimitHu" : "lolimit", "Lower limit", "signed16", TENTHS),
      number(hu ? "dspcolorHu" : "dspcolor", "Display colour", "byte", "colour code"),
      number(hu ? "colortempHu" : "colortemp", "Colour setting", "byte", "colour code"),
      number(hu ? "nuoflevelcolhum" : "nuoflevelcoltemp", "Colour levels", "byte", "number of levels"),
      number(hu ? "blinkdisplayHu" : "blinkdisplay", "Blinking", "byte", "0 is off"),
    ];
  }

  function relayFields(n) {
    return [
      choice("rele" + n + "_func", "Function", RELAY_FUNCTIONS, false),
      number("relay" + n + "Off", "Off value", "signed16", TENTHS),
      number("relay" + n + "On", "On value", "signed16", TENTHS),
      number("relay" + n + "_OnOff", "On/off setting", "byte", "0 or 1"),
    ];
  }

  function sensorFields(n) {
    var connect = number("sens" + n + "_connect", "Connection", "byte", "1 is stored as 3");
    // The device keeps 3 for a connection of 1.
    connect.expected = function (sent) {
      return sent === "1" ? "3" : sent;
    };
    return [
      connect,
      number("sens" + n + "_id", "Sensor id", "byte"),
      number("sens" + n + "_function", "Function", "byte", "function code"),
      number("sens" + n + "_temp_addr", "Temperature register", "unsigned16"),
      number("sens" + n + "_hum_addr", "Humidity register", "unsigned16"),
    ];
  }

  var brightnessMode = choice("brmode", "Mode", ["Direct", "Automatic"], false);
  // The device keeps 0 for direct and any other code for automatic.
  brightnessMode.controlValue = function (readout) {
    return readout === 0 ? "Direct" : "Automatic";
  };

  var TEMPERATURE_DISPLAY = displayFields("", "Temperature");
  var HUMIDITY_DISPLAY = displayFields("Hu", "Humidity");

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
    GROUPS: GROUPS,
    READ_ONLY: READ_ONLY,
    FIELDS: FIELDS,
    // The display page's own values: these keys follow display_mode.
    DISPLAY_KEYS: TEMPERATURE_DISPLAY.concat(HUMIDITY_DISPLAY).map(function (f) {
      return f.key;
    }),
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
