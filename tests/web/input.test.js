'use strict';
// Typed values that likely are slips ask first; the marks of a write stay
// with its display page. In Chromium against the program and the simulated
// device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, textOf, withSession } = require('./fixture');
const {
  kWriteTimeout, control, settingOf, openSettings, enter, waitForState, waitForAsk, askLabels,
} = require('./settings-page');

const kTestTimeout = 90000;

// A decimal comma is a decimal point; the value goes in tenths.
const kCommaCases = [
  { key: 'lolimit', typed: '12,5', after: '12.5', write: 'reg=2002 value=125' },
  { key: 'offsetHu', typed: '1,5', after: '1.5', write: 'reg=2200 value=15' },
  { key: 'offset', typed: '-,5', after: '-0.5', write: 'reg=2000 value=65531' },
];

test('a decimal comma is read as a decimal point', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    for (const c of kCommaCases) {
      const mark = sim.mark();
      await enter(page, c.key, c.typed);
      await waitForState(page, c.key, 'confirmed');
      assert.deepEqual(sim.writesSince(mark), [`write fc=6 slave=1 ${c.write}`]);
      assert.equal(await page.inputValue(control(c.key)), c.after);
    }
  });
});

// A limit on the wrong side of the other one asks first, naming the other
// limit; Cancel puts the field back and writes nothing.
const kCrossedLimitCases = [
  { key: 'lolimit', typed: '35', before: '10.0', write: 'reg=2002 value=350',
    title: 'Lower limit 35.0 °C is above the upper limit 30.0 °C. Write it anyway?' },
  { key: 'uplimitHu', typed: '20,5', before: '70.0', write: 'reg=2201 value=205',
    title: 'Upper limit 20.5 %RH is below the lower limit 30.0 %RH. Write it anyway?' },
];

test('a limit crossing the other limit asks first', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    for (const c of kCrossedLimitCases) {
      let mark = sim.mark();
      await enter(page, c.key, c.typed);
      await waitForAsk(page, true);
      assert.equal(await textOf(page, '#ask-title'), c.title);
      await page.click('#ask-no');
      await waitForAsk(page, false);
      assert.equal(await page.inputValue(control(c.key)), c.before);
      assert.equal(await page.getAttribute(settingOf(c.key), 'data-state'), '');
      await page.waitForTimeout(1500); // several worker cycles
      assert.deepEqual(sim.writesSince(mark), [], `writes after cancelling ${c.key}`);

      mark = sim.mark();
      await enter(page, c.key, c.typed);
      await waitForAsk(page, true);
      await page.click('#ask-yes');
      await waitForState(page, c.key, 'confirmed');
      assert.deepEqual(sim.writesSince(mark), [`write fc=6 slave=1 ${c.write}`]);
    }
    // On the right side of the other limit, nothing is asked.
    await enter(page, 'lolimit', '20');
    await waitForState(page, 'lolimit', 'pending');
    assert.equal(await page.$eval('#ask', (d) => d.open), false);
  });
});

test('a relay function on another quantity asks for its values in the new unit first', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    // Relay 1: Hygrostat, off 20.0 and on 25.0 %RH.
    let mark = sim.mark();
    await page.selectOption(control('rele1_func'), 'Thermostat');
    await waitForAsk(page, true);
    assert.equal(await textOf(page, '#ask-title'), 'Switch relay 1 to Thermostat?');
    assert.match(await textOf(page, '#ask-text'), /off value 20\.0 %RH, on value 25\.0 %RH/);
    assert.deepEqual(await askLabels(page), ['Off value (°C)', 'On value (°C)']);
    await page.keyboard.press('Escape');
    await waitForAsk(page, false);
    assert.equal(await page.inputValue(control('rele1_func')), 'Hygrostat');
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), [], 'writes after cancelling');

    // A value the new unit cannot hold keeps the question open.
    mark = sim.mark();
    await page.selectOption(control('rele1_func'), 'Thermostat');
    await waitForAsk(page, true);
    await page.fill('#ask-input-0', '200');
    await page.fill('#ask-input-1', '21');
    await page.click('#ask-yes');
    assert.equal(await textOf(page, '#ask-problem'),
      'Off value (°C): Enter a number from -50.0 to 150.0 °C, one decimal.');
    assert.equal(await page.$eval('#ask', (d) => d.open), true);
    await page.fill('#ask-input-0', '18,5');
    await page.press('#ask-input-1', 'Enter');
    await waitForAsk(page, false);
    for (const key of ['rele1_func', 'relay1Off', 'relay1On']) await waitForState(page, key, 'confirmed');
    assert.deepEqual(sim.writesSince(mark), [
      'write fc=6 slave=1 reg=101 value=0',
      'write fc=6 slave=1 reg=102 value=185',
      'write fc=6 slave=1 reg=103 value=210',
    ]);
    assert.equal(await page.inputValue(control('relay1Off')), '18.5');

    // Another function on the same quantity asks nothing.
    mark = sim.mark();
    await page.selectOption(control('rele1_func'), 'Temperature Alarm');
    await waitForState(page, 'rele1_func', 'confirmed');
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=101 value=2']);
  });
});

test('a unit change asks for the temperature values in the new unit first', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    let mark = sim.mark();
    await page.selectOption(control('tunit'), 'Fahrenheit');
    await waitForAsk(page, true);
    assert.equal(await textOf(page, '#ask-title'), 'Change the temperature unit to Fahrenheit?');
    assert.match(await textOf(page, '#ask-text'),
      /with the numbers they have now: temperature offset 0\.0 °C, temperature upper limit 30\.0 °C, temperature lower limit 10\.0 °C\./);
    assert.deepEqual(await askLabels(page),
      ['Temperature offset (°F)', 'Temperature upper limit (°F)', 'Temperature lower limit (°F)']);
    await page.click('#ask-no');
    await waitForAsk(page, false);
    assert.equal(await page.inputValue(control('tunit')), 'Celsius');
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), [], 'writes after cancelling');

    mark = sim.mark();
    await page.selectOption(control('tunit'), 'Fahrenheit');
    await waitForAsk(page, true);
    // 200 °F is a temperature in the new unit, though not in the old one.
    for (const [i, value] of ['0', '200', '50'].entries()) await page.fill(`#ask-input-${i}`, value);
    await page.click('#ask-yes');
    await waitForAsk(page, false);
    for (const key of ['tunit', 'offset', 'uplimit', 'lolimit']) await waitForState(page, key, 'confirmed');
    assert.deepEqual(sim.writesSince(mark), [
      'write fc=6 slave=1 reg=1006 value=70',
      'write fc=6 slave=1 reg=2000 value=0',
      'write fc=6 slave=1 reg=2001 value=2000',
      'write fc=6 slave=1 reg=2002 value=500',
    ]);
    assert.equal(await textOf(page, `${settingOf('uplimit')} label`), 'Upper limit (°F)');
  });
});

test('the marks of a write stay with the display page they were made on', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    const offsetReads = (value, what) => waitFor(async () => {
      const got = await page.inputValue(control('offset'));
      return { ok: got === value, got };
    }, { what, timeout: kWriteTimeout });
    await openSettings(page);
    await enter(page, 'offset', '1.5');
    await waitForState(page, 'offset', 'confirmed');
    await page.selectOption(control('display_mode'), '1');
    // Page 1's offset (factory 0.5 °C) comes without page 0's mark.
    await offsetReads('0.5', 'page 1\'s offset');
    assert.equal(await page.getAttribute(settingOf('offset'), 'data-state'), '');
    assert.equal(await textOf(page, `${settingOf('offset')} .status`), '');
    await page.selectOption(control('display_mode'), '0');
    await offsetReads('1.5', 'page 0\'s offset');
    assert.equal(await page.getAttribute(settingOf('offset'), 'data-state'), 'confirmed');
  });
});
