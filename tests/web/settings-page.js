'use strict';
// What the settings tests share: the writable keys, where their controls
// sit, and opening the settings.
const { waitFor, unlock } = require('./fixture');

// Every key that "/setdata.cgi" accepts.
const writableKeys = [
  'offset', 'tunit', 'dspcolor', 'uplimit', 'lolimit', 'colortemp', 'nuoflevelcoltemp', 'blinkdisplay',
  'rele1_func', 'relay1Off', 'relay1On', 'relay1_OnOff',
  'offsetHu', 'dspcolorHu', 'uplimitHu', 'lolimitHu', 'colortempHu', 'nuoflevelcolhum', 'blinkdisplayHu',
  'rele2_func', 'relay2Off', 'relay2On', 'relay2_OnOff',
  'display_mode', 'brmode', 'brlevel', 'addr_rs485', 'usb_bdrate', 'usb_parity', 'rs485_bdrate', 'rs485_parity',
  'sens1_connect', 'sens1_id', 'sens_bdrate', 'sens_parity', 'sens1_function', 'sens1_temp_addr', 'sens1_hum_addr',
  'sens2_connect', 'sens2_id', 'sens2_function', 'sens2_temp_addr', 'sens2_hum_addr',
];

const control = (key) => `section#settings [name="${key}"]`;
const settingOf = (key) => `section#settings .setting[data-key="${key}"]`;

// Unlocks and waits for the device's values.
async function openSettings(page, password = 'vokem') {
  await unlock(page, password);
  await waitFor(async () => (await page.inputValue(control('offset'))) !== '', { what: 'the settings to load' });
}

module.exports = { writableKeys, control, settingOf, openSettings };
