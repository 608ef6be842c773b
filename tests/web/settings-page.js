'use strict';
// What the settings tests share: the writable keys, where their controls
// sit, opening the settings, entering a value and following its state, the
// page's questions, backup files, and the program's read state faked in
// front of the program.
const fs = require('node:fs');
const { waitFor, unlock } = require('./fixture');

const kWriteTimeout = 20000; // generous: a loaded machine, sanitizer builds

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

// Unlocks and waits for the device's values: the form is built before the
// program's first poll has ended, with every setting shown as not read ("—").
async function openSettings(page, password = 'vokem') {
  await unlock(page, password);
  await waitFor(async () => {
    const got = await page.inputValue(control('offset'));
    return { ok: got !== '' && got !== '—', got };
  }, { what: 'the settings to show the values read from the device' });
}

// Chooses a name, or types a number and presses Enter.
async function enter(page, key, value) {
  const tag = await page.$eval(control(key), (element) => element.tagName);
  if (tag === 'SELECT') {
    await page.selectOption(control(key), value);
  } else {
    await page.fill(control(key), value);
    await page.press(control(key), 'Enter');
  }
}

async function waitForState(page, key, state) {
  return waitFor(
    async () => {
      const got = await page.getAttribute(settingOf(key), 'data-state');
      return { ok: got === state, got };
    },
    { timeout: kWriteTimeout, what: `${settingOf(key)} data-state "${state}"` },
  );
}

// Waits until the page's question (#ask) is open or closed.
async function waitForAsk(page, open) {
  return waitFor(async () => (await page.$eval('#ask', (d) => d.open)) === open, {
    what: `the dialog #ask to be ${open ? 'open' : 'closed'}`,
  });
}

const askLabels = (page) => page.$$eval('#ask-inputs label', (labels) => labels.map((l) => l.textContent));

async function downloadBackup(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backup')]);
  const file = await download.path();
  return { name: download.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

function jsonFile(name, content) {
  return { name, mimeType: 'application/json', buffer: Buffer.from(content) };
}

// Gives the page's snapshots the read state `state` instead of the program's.
async function fakeReadState(page, state) {
  await page.unroute('**/get_settings_snapshot.cgi');
  await page.route('**/get_settings_snapshot.cgi', async (route) => {
    const response = await route.fetch();
    const snapshot = await response.json();
    snapshot.read = state;
    await route.fulfill({ response, json: snapshot });
  });
}

// Whether leaving the page now asks first.
function asksBeforeLeaving(page) {
  return page.evaluate(() => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });
}

module.exports = {
  kWriteTimeout, writableKeys, control, settingOf, openSettings, enter, waitForState, waitForAsk, askLabels,
  downloadBackup, jsonFile, fakeReadState, asksBeforeLeaving,
};
