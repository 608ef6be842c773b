// Every writable setting of the device, as the settings form shows it and as
// "/setdata.cgi" takes it. A field knows its control's value for a readout
// value, the text to send, and what a later readout must carry once the
// device has taken the change.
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

  // A whole number in a range; the device keeps 16-bit registers, so the
  // ranges are what a register holds back unchanged.
  function number(key, label, min, max, hint) {
    return {
      key: key,
      label: label,
      type: "number",
      min: min,
      max: max,
      hint: hint || "",
      controlValue: function (readout) {
        return String(readout);
      },
      // The value a readout shows once the device has taken `sent`.
      expected: function (sent) {
        return sent;
      },
      problem: function (text) {
        if (!/^-?\d+$/.test(text) || Number(text) < min || Number(text) > max)
          return "Enter a whole number from " + min + " to " + max + ".";
        return "";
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
      controlValue: function (readout) {
        var option = options[readout];
        return option ? option.value : "";
      },
      expected: function (sent) {
        return sent;
      },
      problem: function (text) {
        return options.some(function (o) {
          return o.value === text;
        })
          ? ""
          : "Choose one of the listed values.";
      },
    };
  }

  var TENTHS = "in tenths (−15 is −1.5)";
  var BAUD_CODE = "the device's baud-rate code";

  function displayFields(suffix, what) {
    var hu = suffix === "Hu";
    return [
      number(hu ? "offsetHu" : "offset", what + " offset", -32768, 32767, TENTHS),
      number(hu ? "uplimitHu" : "uplimit", "Upper limit", -32768, 32767, TENTHS),
      number(hu ? "lolimitHu" : "lolimit", "Lower limit", -32768, 32767, TENTHS),
      number(hu ? "dspcolorHu" : "dspcolor", "Display colour", 0, 255, "colour code"),
      number(hu ? "colortempHu" : "colortemp", "Colour setting", 0, 255, "colour code"),
      number(hu ? "nuoflevelcolhum" : "nuoflevelcoltemp", "Colour levels", 0, 255, "number of levels"),
      number(hu ? "blinkdisplayHu" : "blinkdisplay", "Blinking", 0, 255, "0 is off"),
    ];
  }

  function relayFields(n) {
    return [
      choice("rele" + n + "_func", "Function", RELAY_FUNCTIONS, false),
      number("relay" + n + "Off", "Off value", -32768, 32767, TENTHS),
      number("relay" + n + "On", "On value", -32768, 32767, TENTHS),
      number("relay" + n + "_OnOff", "On/off setting", 0, 255, "0 or 1"),
    ];
  }

  function sensorFields(n) {
    var connect = number("sens" + n + "_connect", "Connection", 0, 255, "1 is stored as 3");
    // The device keeps 3 for a connection of 1.
    connect.expected = function (sent) {
      return sent === "1" ? "3" : sent;
    };
    return [
      connect,
      number("sens" + n + "_id", "Sensor id", 0, 255),
      number("sens" + n + "_function", "Function", 0, 255, "function code"),
      number("sens" + n + "_temp_addr", "Temperature register", 0, 65535),
      number("sens" + n + "_hum_addr", "Humidity register", 0, 65535),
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
          fields: [number("sens_bdrate", "Baud code", 0, 255, BAUD_CODE), choice("sens_parity", "Parity", PARITIES, true)],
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
            number("addr_rs485", "Modbus address", 1, 247),
            number("rs485_bdrate", "Baud code", 0, 255, BAUD_CODE),
            choice("rs485_parity", "Parity", PARITIES, true),
          ],
        },
        {
          title: "USB",
          fields: [number("usb_bdrate", "Baud code", 0, 255, BAUD_CODE), choice("usb_parity", "Parity", PARITIES, true)],
        },
      ],
    },
    {
      id: "brightness",
      title: "Brightness",
      sections: [{ title: "", fields: [brightnessMode, number("brlevel", "Level", 0, 255, "brightness level")] }],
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

  var FIELDS = {};
  GROUPS.forEach(function (group) {
    group.sections.forEach(function (section) {
      section.fields.forEach(function (field) {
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
    // first, since the display values that follow belong to it.
    KEYS: ["display_mode"].concat(
      Object.keys(FIELDS).filter(function (k) {
        return k !== "display_mode";
      })
    ),
  };
})((window.QVM = window.QVM || {}));
