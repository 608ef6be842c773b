'use strict';
// Settings changed in the page reach the device. In Chromium against the
// program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession, screenshotPath } = require('./fixture');
const {
  kWriteTimeout, writableKeys, control, settingOf, openSettings, enter, waitForState, waitForAsk, askLabels,
  asksBeforeLeaving, fakeReadState,
} = require('./settings-page');

const kTestTimeout = 90000;


test('every writable key has its control inside a .setting', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, readout, program }) => {
    await openSettings(page);
    const missing = [];
    for (const key of writableKeys) {
      if ((await page.$(`${settingOf(key)} [name="${key}"]`)) === null) missing.push(key);
    }
    assert.deepEqual(missing, [], 'keys without a control in a .setting[data-key]');
    // The form has a control for each key of the served model and no other.
    const model = await (await page.request.get(`${program.url}settings-model.json`)).json();
    const controls = await page.$$eval('#groups [name]', (all) => all.map((c) => c.name));
    assert.deepEqual([...controls].sort(), [...model.keys].sort());
    assert.deepEqual([...model.keys].sort(), [...writableKeys].sort());
    const device = await readout();
    assert.equal(await textOf(page, '#firmware'), device.firmware);
    assert.equal(await textOf(page, '#model'), device.model);
  });
});

// The form is built from the settings model the program serves: while it
// does not come, the gate says why and the page asks for it again.
test('the settings open once the settings model comes, saying why they wait', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    let refused = 0;
    await page.route('**/settings-model.json', (route) => {
      if (refused === 2) return route.continue();
      refused += 1;
      return route.fulfill({ status: 503, body: 'busy' });
    });
    await page.fill('#password', 'vokem');
    await page.click('#unlock');
    await waitForText(page, '#gate-message', "Cannot load the settings' descriptions: the program answered 503. Trying again…");
    assert.equal(await page.getAttribute('section#settings', 'hidden'), '', 'no form without the model');
    await waitFor(async () => (await page.inputValue(control('offset'))) !== '', { what: 'the settings to load' });
    assert.equal(refused, 2);
    assert.equal(await textOf(page, '#gate-message'), '');
  });
});

// One change each through the page; the device sees one function 6 write.
// The sim's factory values: offset 0, relay 1 Hygrostat, unit C, USB parity E.
// Temperatures and humidities go in their unit and reach the device in tenths.
const kChangeCases = [
  { key: 'offset', before: '0.0', after: '-1.5', write: 'reg=2000 value=65521' },
  { key: 'rele1_func', before: 'Hygrostat', after: 'Humidity Alarm', write: 'reg=101 value=3' },
  // The unit asks for the temperature values in °F first.
  { key: 'tunit', before: 'Celsius', after: 'Fahrenheit', write: 'reg=1006 value=70', answers: ['0', '86', '50'] },
  { key: 'usb_parity', before: '2', after: '1', write: 'reg=1005 value=79', confirm: true },
  { key: 'relay1_OnOff', before: '1', after: '0', write: 'reg=100 value=0' },
  // The ends of each range go through unchanged.
  { key: 'dspcolor', before: '1', after: '255', write: 'reg=2006 value=255' },
  { key: 'relay1Off', before: '20.0', after: '100.0', write: 'reg=102 value=1000' },
  { key: 'sens1_temp_addr', before: '0', after: '65535', write: 'reg=115 value=65535' },
  // Sent as the device will report it: leading zeros and a missing decimal go.
  { key: 'colortemp', before: '1', typed: '007', after: '7', write: 'reg=2004 value=7' },
  { key: 'uplimitHu', before: '70.0', typed: '65', after: '65.0', write: 'reg=2201 value=650' },
];


// Answers the page's question with a value for each of its inputs.
async function answer(page, values) {
  await waitForAsk(page, true);
  for (const [i, value] of values.entries()) await page.fill(`#ask-input-${i}`, value);
  await page.click('#ask-yes');
  await waitForAsk(page, false);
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
      await enter(page, c.key, c.typed ?? c.after);
      if (c.confirm) {
        await waitForDialog(page, true);
        await page.click('#link-cut-change');
      }
      if (c.answers) await answer(page, c.answers);
      await sim.waitForLine(`write fc=6 slave=1 ${c.write}`, { from: mark, timeout: kWriteTimeout });
      await waitForState(page, c.key, 'confirmed');
      assert.equal(await page.inputValue(control(c.key)), c.after);
    }
  });
});

// Values outside what the setting holds: the register's range, or for a
// temperature or humidity what such a reading can be, in its unit.
const kByte = 'a whole number from 0 to 255 (one byte on the device)';
const kRefusedCases = [
  { key: 'dspcolor', typed: '256', keeps: '1', allowed: kByte },
  { key: 'nuoflevelcolhum', typed: '-1', keeps: '2', allowed: kByte },
  { key: 'brlevel', typed: '2.5', keeps: '5', allowed: kByte },
  { key: 'sens1_temp_addr', typed: '65536', keeps: '0', allowed: 'a whole number from 0 to 65535 (a 16-bit register on the device)' },
  { key: 'addr_rs485', typed: '0', keeps: '1', allowed: 'a whole number from 1 to 247 (the addresses a Modbus device can have)' },
  { key: 'addr_rs485', typed: '248', keeps: '1', allowed: 'a whole number from 1 to 247 (the addresses a Modbus device can have)' },
  { key: 'offset', typed: '25', keeps: '0.0 °C', allowed: 'a number from -20.0 to 20.0 °C, one decimal' },
  { key: 'uplimit', typed: '300', keeps: '30.0 °C', allowed: 'a number from -50.0 to 150.0 °C, one decimal' },
  { key: 'lolimit', typed: '1.25', keeps: '10.0 °C', allowed: 'a number from -50.0 to 150.0 °C, one decimal' },
  { key: 'lolimitHu', typed: '-0.1', keeps: '30.0 %RH', allowed: 'a number from 0.0 to 100.0 %RH, one decimal' },
  // Relay 2 switches on humidity (Humidity Alarm).
  { key: 'relay2On', typed: '100.1', keeps: '60.0 %RH', allowed: 'a number from 0.0 to 100.0 %RH, one decimal' },
  // A comma is a decimal point and nothing else; a space splits nothing.
  { key: 'lolimit', typed: '1.000,5', keeps: '10.0 °C', allowed: 'a number from -50.0 to 150.0 °C, one decimal',
    problem: 'a number has at most one decimal separator (a point or a comma) and no thousands separator' },
  { key: 'uplimit', typed: '1,2,5', keeps: '30.0 °C', allowed: 'a number from -50.0 to 150.0 °C, one decimal',
    problem: 'a number has at most one decimal separator (a point or a comma) and no thousands separator' },
  { key: 'offsetHu', typed: '1 5', keeps: '0.0 %RH', allowed: 'a number from -20.0 to 20.0 %RH, one decimal',
    problem: 'a number has no spaces in it' },
  { key: 'sens1_temp_addr', typed: '1.000', keeps: '0', allowed: 'a whole number from 0 to 65535 (a 16-bit register on the device)' },
  { key: 'brlevel', typed: '2,5', keeps: '5', allowed: kByte },
];

test('a value its setting cannot hold is refused next to the field and not sent', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const mark = sim.mark();
    for (const c of kRefusedCases) {
      await enter(page, c.key, c.typed);
      await waitForState(page, c.key, 'refused');
      const problem = c.problem ? `: ${c.problem}` : '';
      assert.equal(await textOf(page, `${settingOf(c.key)} .status`),
        `${c.typed} not sent${problem}; the device keeps ${c.keeps}. Enter ${c.allowed}.`);
      assert.equal(await page.getAttribute(control(c.key), 'aria-invalid'), 'true');
      assert.equal(await page.$eval('#link-cut', (d) => d.open), false, `no question for ${c.key}:${c.typed}`);
    }
    await page.locator('#group-display').screenshot({ path: screenshotPath('web-refused.png') });
    await page.waitForTimeout(1500); // several worker cycles and readouts
    assert.deepEqual(sim.writesSince(mark), []);
    // The typed text stays for the operator to correct.
    assert.equal(await page.inputValue(control('dspcolor')), '256');

    // Back at the device's value: the message goes, and nothing is sent.
    await enter(page, 'dspcolor', '1');
    await waitForState(page, 'dspcolor', '');
    assert.equal(await textOf(page, `${settingOf('dspcolor')} .status`), '');
    assert.equal(await page.getAttribute(control('dspcolor'), 'aria-invalid'), null);
    await page.waitForTimeout(1000);
    assert.deepEqual(sim.writesSince(mark), []);
  });
});

test('arrow keys step a number without writing; Enter or leaving the field writes it once', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    let mark = sim.mark();
    // Passing through a field writes nothing.
    await page.focus(control('colortemp'));
    await page.keyboard.press('Tab');
    await page.focus(control('dspcolor'));
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowUp');
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), [], 'writes while stepping');
    assert.equal(await page.inputValue(control('dspcolor')), '4');
    await page.keyboard.press('Enter');
    await waitForState(page, 'dspcolor', 'confirmed');
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=2006 value=4']);

    mark = sim.mark();
    await page.focus(control('uplimit'));
    await page.keyboard.press('ArrowDown'); // 30.0 °C in steps of 0.1
    await page.keyboard.press('Tab');
    await waitForState(page, 'uplimit', 'confirmed');
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=2001 value=299']);
    assert.equal(await page.inputValue(control('uplimit')), '29.9');
  });
});

// The settings of one temperature quantity read in the unit the device shows.
test('temperatures and humidities read in their unit, which follows the device', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const label = (key) => textOf(page, `${settingOf(key)} label`);
    assert.equal(await label('uplimit'), 'Upper limit (°C)');
    assert.equal(await label('offsetHu'), 'Humidity offset (%RH)');
    assert.equal(await label('relay1On'), 'On value (%RH)', 'relay 1 is a hygrostat');
    assert.equal(await page.inputValue(control('uplimit')), '30.0');
    assert.equal(await page.inputValue(control('lolimitHu')), '30.0');
    await page.locator('#group-display').screenshot({ path: screenshotPath('web-units.png') });

    await page.selectOption(control('tunit'), 'Fahrenheit');
    await answer(page, ['0', '86', '50']);
    await waitForState(page, 'tunit', 'confirmed');
    await waitFor(async () => (await label('uplimit')) === 'Upper limit (°F)', { what: 'the limit in °F' });
    // 200 °F is a temperature; 200 °C was not.
    const mark = sim.mark();
    await enter(page, 'uplimit', '200');
    await waitForState(page, 'uplimit', 'confirmed');
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=2001 value=2000']);

    // From humidity to temperature: the relay's values are asked for in °F.
    await page.selectOption(control('rele1_func'), 'Temperature Switch');
    await waitForAsk(page, true);
    assert.deepEqual(await askLabels(page), ['Off value (°F)', 'On value (°F)']);
    await page.fill('#ask-input-0', '68');
    await page.fill('#ask-input-1', '77,5');
    await page.click('#ask-yes');
    await waitForState(page, 'relay1On', 'confirmed');
    await waitFor(async () => (await label('relay1On')) === 'On value (°F)', { what: 'relay 1 in °F' });
    assert.equal(await page.inputValue(control('relay1On')), '77.5');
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

// A change the device cannot take waits while the program may still send it,
// fails only once the program has certainly dropped it, and is then never
// written: the device, back again, keeps its value.
// A device that answers but does not take the change: the page shows no ✓,
// the program's reason, and the device's own value.
// A refused register is not read either: the page is told it was, so that
// it takes the change.
const kRefusingDevices = [
  { fault: 'exception:3001-3001:3', reason: 'the device refused: illegal data value', notRead: true },
  { fault: 'ignore-writes:3001-3001', reason: 'the device answered the write, but register 3001 holds 5, not 7' },
];

for (const d of kRefusingDevices) {
  test(`a change the device does not take is not confirmed (${d.fault})`, { timeout: kTestTimeout }, async (t) => {
    await withSession(t, { faults: [d.fault] }, async ({ page, sim }) => {
      if (d.notRead) await fakeReadState(page, { unknown: [], stale: {} });
      await openSettings(page);
      const mark = sim.mark();
      await enter(page, 'brlevel', '7');
      await sim.waitForLine('write fc=6 slave=1 reg=3001 value=7', { from: mark, timeout: kWriteTimeout });
      await waitForState(page, 'brlevel', 'failed');
      assert.match(await textOf(page, `${settingOf('brlevel')} .status`), new RegExp(`not written: ${d.reason}`));
    });
  });
}

test('a change while the device is gone fails with the reason and never arrives', { timeout: 150000 }, async (t) => {
  await withSession(t, {}, async (session) => {
    const { page } = session;
    await openSettings(page);
    await session.stopSim();
    await enter(page, 'offset', '-1.5');
    // A port lost during the write may have taken it out: that one is only
    // sent, not confirmed, until a read of the device tells.
    const gone = await waitFor(async () => {
      const got = await page.getAttribute(settingOf('offset'), 'data-state');
      return { ok: got === 'failed' || got === 'unconfirmed', got };
    }, { timeout: kWriteTimeout, what: 'the change to fail, or to stay unconfirmed' });
    assert.equal(await asksBeforeLeaving(page), false, 'nothing waits any more');
    assert.match(await textOf(page, `${settingOf('offset')} .status`), gone.got === 'failed'
      ? /^-1\.5 °C not written: the port was not open: the write was not sent; the device keeps 0\.0 °C\.$/
      : /^-1\.5 °C sent, not confirmed: the port was lost during the write; the next read from the device tells whether it has it\.$/);
    assert.equal(await page.inputValue(control('offset')), '-1.5', 'the typed value stays');

    await session.startSim();
    await waitFor(async () => (await page.getAttribute('#link-banner', 'hidden')) !== null, {
      what: '#link-banner to hide once the device answers', timeout: 20000,
    });
    assert.equal(await page.$eval('#groups', (g) => g.inert), false, 'the form unlocks');
    await page.waitForTimeout(2000); // several worker cycles with the device back
    assert.deepEqual(session.sim.writesSince(0), [], 'the dropped change never reaches the device');
    await waitForState(page, 'offset', 'failed'); // the device's read: it keeps 0.0

    // Sent again, it is written and confirmed.
    await enter(page, 'offset', '-1.5');
    await session.sim.waitForLine('write fc=6 slave=1 reg=2000 value=65521', { timeout: kWriteTimeout });
    await waitForState(page, 'offset', 'confirmed');
  });
});
