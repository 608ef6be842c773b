'use strict';
// The live panel, the password gate and the connection notice, in Chromium
// against the program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession, screenshotPath } = require('./fixture');
const { openSettings } = require('./settings-page');

const kTestTimeout = 90000;

const kReadingCases = [
  {
    name: 'factory values',
    registers: [],
    shown: { '#temperature': '23.5 °C', '#humidity': '45.0 %RH', '#relay1': 'ON', '#relay2': 'OFF' },
  },
  {
    name: 'below zero in Fahrenheit, relays swapped',
    // 0xFFC7 is -57 tenths; 70 is the letter F; 104 and 109 are the relay states.
    registers: ['input:0 0xFFC7', 'input:10 1000', '1006 70', '104 0', '109 1'],
    shown: { '#temperature': '-5.7 °F', '#humidity': '100.0 %RH', '#relay1': 'OFF', '#relay2': 'ON' },
  },
];

for (const c of kReadingCases) {
  test(`live panel shows the device's readings: ${c.name}`, { timeout: kTestTimeout }, async (t) => {
    await withSession(t, { registers: c.registers }, async ({ page }) => {
      for (const [selector, text] of Object.entries(c.shown)) await waitForText(page, selector, text);
      assert.notEqual(await page.getAttribute('#connection', 'hidden'), null, '#connection stays hidden');
      assert.equal(await page.isVisible('canvas#trend'), true);
      if (c.registers.length === 0) {
        await page.waitForTimeout(4000); // a few seconds of trend
        await page.screenshot({ path: screenshotPath('web-live.png') });
      }
    });
  });
}

test('password gate refuses a wrong password and opens on the right one', { timeout: kTestTimeout }, async (t) => {
  const password = 's3cret word';
  await withSession(t, { password }, async ({ page }) => {
    assert.equal(await page.getAttribute('input#password', 'type'), 'password');
    assert.notEqual(await page.getAttribute('section#settings', 'hidden'), null, 'settings hidden at first');

    await page.fill('#password', 'vokem'); // the default, which no longer opens
    await page.click('#unlock');
    await waitForText(page, '#gate-message', 'Wrong password');
    assert.notEqual(await page.getAttribute('section#settings', 'hidden'), null, 'settings stay hidden');

    await openSettings(page, password);
    assert.notEqual(await page.getAttribute('#gate', 'hidden'), null, 'the gate hides');
    await page.screenshot({ path: screenshotPath('web-settings.png'), fullPage: true });
  });
});

test('connection notice while the program is gone, cleared when it is back', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async (session) => {
    const { page } = session;
    await waitForText(page, '#temperature', '23.5 °C');

    // The close sequence serves 9999 for 2 s before the program ends.
    session.program.signal('SIGTERM');
    await waitForText(page, '#temperature', 'no reading', 5000);
    const seenAt = Date.now();
    const exit = await session.program.ended;
    assert.ok(seenAt <= exit.at, '"no reading" was shown while the program still answered');

    await waitFor(async () => (await page.getAttribute('#connection', 'hidden')) === null, {
      what: '#connection to lose its hidden attribute',
    });
    assert.equal(await textOf(page, '#connection'), 'Connection lost');
    assert.equal(await page.isVisible('#connection'), true);

    await session.restartProgram();
    await waitFor(async () => (await page.getAttribute('#connection', 'hidden')) !== null, {
      what: '#connection to be hidden again',
    });
    await waitForText(page, '#temperature', '23.5 °C');
  });
});
