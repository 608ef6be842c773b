'use strict';
// Settings changed in the page reach the device. In Chromium against the
// program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, textOf, withSession, screenshotPath } = require('./fixture');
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
  { key: 'usb_parity', before: '2', after: '1', write: 'reg=1005 value=79', confirm: true },
  // The ends of each register's range go through unchanged.
  { key: 'dspcolor', before: '1', after: '255', write: 'reg=2006 value=255' },
  { key: 'relay1Off', before: '200', after: '-32768', write: 'reg=102 value=32768' },
  { key: 'sens1_temp_addr', before: '0', after: '65535', write: 'reg=115 value=65535' },
];

async function enter(page, key, value) {
  const tag = await page.$eval(control(key), (element) => element.tagName);
  if (tag === 'SELECT') {
    await page.selectOption(control(key), value);
  } else {
    await page.fill(control(key), value);
    await page.press(control(key), 'Enter');
  }
}

async function waitForDialog(page, open) {
  return waitFor(async () => (await page.$eval('#link-cut', (d) => d.open)) === open, {
    what: `the dialog #link-cut to be ${open ? 'open' : 'closed'}`,
  });
}

test('a changed setting is written to the device and confirmed', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    assert.equal(await page.inputValue(control('display_mode')), '0', 'display page 0 holds the offset');
    for (const c of kChangeCases) {
      assert.equal(await page.inputValue(control(c.key)), c.before, `${c.key} as the device reports it`);
      const mark = sim.mark();
      await enter(page, c.key, c.after);
      if (c.confirm) {
        await waitForDialog(page, true);
        await page.click('#link-cut-change');
      }
      await sim.waitForLine(`write fc=6 slave=1 ${c.write}`, { from: mark, timeout: kWriteTimeout });
      await waitForState(page, c.key, 'confirmed');
      assert.equal(await page.inputValue(control(c.key)), c.after);
    }
  });
});

// Values outside what the key's register holds, as the device reads it.
const kRefusedCases = [
  { key: 'dspcolor', typed: '256', range: 'from 0 to 255 (one byte on the device)' },
  { key: 'blinkdisplayHu', typed: '-1', range: 'from 0 to 255 (one byte on the device)' },
  { key: 'offset', typed: '32768', range: 'from -32768 to 32767 (a signed 16-bit register on the device)' },
  { key: 'relay2On', typed: '-32769', range: 'from -32768 to 32767 (a signed 16-bit register on the device)' },
  { key: 'sens1_temp_addr', typed: '65536', range: 'from 0 to 65535 (a 16-bit register on the device)' },
  { key: 'sens2_hum_addr', typed: '-1', range: 'from 0 to 65535 (a 16-bit register on the device)' },
  { key: 'addr_rs485', typed: '0', range: 'from 1 to 247 (the addresses a Modbus device can have)' },
  { key: 'addr_rs485', typed: '248', range: 'from 1 to 247 (the addresses a Modbus device can have)' },
  { key: 'brlevel', typed: '2.5', range: 'from 0 to 255 (one byte on the device)' },
];

test('a value its register cannot hold is refused next to the field and not sent', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const mark = sim.mark();
    for (const c of kRefusedCases) {
      await enter(page, c.key, c.typed);
      await waitForState(page, c.key, 'failed');
      assert.equal(await textOf(page, `${settingOf(c.key)} .status`), `Not sent: ${c.typed} is not a whole number ${c.range}.`);
      assert.equal(await page.$eval('#link-cut', (d) => d.open), false, `no question for ${c.key}:${c.typed}`);
    }
    await page.locator('#group-display').screenshot({ path: screenshotPath('web-refused.png') });
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), []);
  });
});

// Changes that cut the configurator's link, or a bus master's, to the device.
// Each is first refused (by the button or by Escape), then made.
const kLinkCuttingCases = [
  {
    key: 'usb_bdrate', before: '3', after: '5', cancel: 'button', write: 'reg=1004 value=5',
    title: 'Change the USB baud code to 5?', says: /reopen the port with the new line settings/,
  },
  {
    key: 'usb_parity', before: '2', after: '1', cancel: 'Escape', write: 'reg=1005 value=79',
    title: 'Change the USB parity to Odd?', says: /open the serial dialog "\.\.\."/,
  },
  {
    key: 'addr_rs485', before: '1', after: '17', cancel: 'button', write: 'reg=1000 value=17',
    title: 'Change the RS-485 Modbus address to 17?', says: /answers only at its new address/,
  },
];

test('a change that cuts the link asks first; cancel puts the field back', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    for (const c of kLinkCuttingCases) {
      assert.equal(await page.inputValue(control(c.key)), c.before, `${c.key} as the device reports it`);
      let mark = sim.mark();
      await enter(page, c.key, c.after);
      await waitForDialog(page, true);
      assert.equal(await textOf(page, '#link-cut-title'), c.title);
      assert.match(await textOf(page, '#link-cut'), c.says);
      if (c.key === 'usb_bdrate') await page.screenshot({ path: screenshotPath('web-link-cut.png') });
      if (c.cancel === 'Escape') await page.keyboard.press('Escape');
      else await page.click('#link-cut-cancel');
      await waitForDialog(page, false);
      await waitFor(async () => {
        const got = await page.inputValue(control(c.key));
        return { ok: got === c.before, got };
      }, { what: `${c.key} put back to ${c.before}` });
      await page.waitForTimeout(1500); // several worker cycles
      assert.deepEqual(sim.writesSince(mark), [], `writes after cancelling ${c.key}`);

      mark = sim.mark();
      await enter(page, c.key, c.after);
      await waitForDialog(page, true);
      await page.click('#link-cut-change');
      await sim.waitForLine(`write fc=6 slave=1 ${c.write}`, { from: mark, timeout: kWriteTimeout });
      await waitForState(page, c.key, 'confirmed');
      assert.equal(await page.inputValue(control(c.key)), c.after);
    }
  });
});
