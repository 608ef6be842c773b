'use strict';
// Settings changed in the page reach the device. In Chromium against the
// program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, textOf, withSession } = require('./fixture');
const { writableKeys, control, settingOf, openSettings } = require('./settings-page');

const kTestTimeout = 90000;
const kWriteTimeout = 20000; // generous: a loaded machine, sanitizer builds

async function waitForState(page, key, state) {
  return waitFor(
    async () => {
      const got = await page.getAttribute(settingOf(key), 'data-state');
      return { ok: got === state, got };
    },
    { timeout: kWriteTimeout, what: `${settingOf(key)} data-state "${state}"` },
  );
}

test('every writable key has its control inside a .setting', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, readout }) => {
    await openSettings(page);
    const missing = [];
    for (const key of writableKeys) {
      if ((await page.$(`${settingOf(key)} [name="${key}"]`)) === null) missing.push(key);
    }
    assert.deepEqual(missing, [], 'keys without a control in a .setting[data-key]');
    const device = await readout();
    assert.equal(await textOf(page, '#firmware'), device.firmware);
    assert.equal(await textOf(page, '#model'), device.model);
  });
});

// One change each through the page; the device sees one function 6 write.
// The sim's factory values: offset 0, relay 1 Hygrostat, unit C, USB parity E.
const kChangeCases = [
  { key: 'offset', before: '0', after: '-15', write: 'reg=2000 value=65521' },
  { key: 'rele1_func', before: 'Hygrostat', after: 'Humidity Alarm', write: 'reg=101 value=3' },
  { key: 'tunit', before: 'Celsius', after: 'Fahrenheit', write: 'reg=1006 value=70' },
  { key: 'usb_parity', before: '2', after: '1', write: 'reg=1005 value=79' },
];

test('a changed setting is written to the device and confirmed', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    assert.equal(await page.inputValue(control('display_mode')), '0', 'display page 0 holds the offset');
    for (const c of kChangeCases) {
      assert.equal(await page.inputValue(control(c.key)), c.before, `${c.key} as the device reports it`);
      const mark = sim.mark();
      const tag = await page.$eval(control(c.key), (element) => element.tagName);
      if (tag === 'SELECT') {
        await page.selectOption(control(c.key), c.after);
      } else {
        await page.fill(control(c.key), c.after);
        await page.press(control(c.key), 'Enter');
      }
      await sim.waitForLine(`write fc=6 slave=1 ${c.write}`, { from: mark, timeout: kWriteTimeout });
      await waitForState(page, c.key, 'confirmed');
      assert.equal(await page.inputValue(control(c.key)), c.after);
    }
  });
});
