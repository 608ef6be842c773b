'use strict';
// The live panel, the password gate and the connection notice, in Chromium
// against the program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession, screenshotPath } = require('./fixture');
const { openSettings, enter, waitForState, control, settingOf, kWriteTimeout } = require('./settings-page');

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
    await withSession(t, { registers: c.registers }, async ({ page, sim }) => {
      for (const [selector, text] of Object.entries(c.shown)) await waitForText(page, selector, text);
      assert.notEqual(await page.getAttribute('#link-banner', 'hidden'), null, '#link-banner stays hidden');
      assert.equal(await page.isVisible('canvas#trend'), true);
      if (c.registers.length === 0) {
        // The header names the device on every view; one device needs no list.
        await waitForText(page, '#device-state', 'answering');
        assert.equal(await textOf(page, '#device-address'), '1');
        assert.equal(await textOf(page, '#device-model'), 'TH-20');
        assert.equal(await textOf(page, '#device-port'), sim.linkPath);
        assert.equal(await page.isVisible('#devices'), false, 'no device list for one device');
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

test('banner while the program is gone, cleared when it is back', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async (session) => {
    const { page } = session;
    await waitForText(page, '#temperature', '23.5 °C');

    // The close sequence serves 9999 for 2 s before the program ends: the
    // page holds the last reading meanwhile, with its age.
    session.program.signal('SIGTERM');
    await session.program.ended;
    await waitForText(page, '#link-banner', 'Connection to the configurator lost');
    assert.equal(await page.isVisible('#link-banner'), true);
    assert.match(await textOf(page, '#temperature'), /^23\.5 °C, \d+ s ago$/);
    assert.equal(await textOf(page, '#relay1'), 'unknown');

    await session.restartProgram();
    await waitFor(async () => (await page.getAttribute('#link-banner', 'hidden')) !== null, {
      what: '#link-banner to be hidden again',
    });
    await waitForText(page, '#temperature', '23.5 °C');
    // The relays wait for the program's word that the device answers.
    await waitForText(page, '#relay1', 'ON');
  });
});

test('banner while the device is silent, in view wherever the page is scrolled; the form locks', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async (session) => {
    const { page } = session;
    await openSettings(page);
    await session.stopSim();
    await waitForText(page, '#link-banner', /^Device not answering since \d\d:\d\d$/, 20000);
    assert.equal(await textOf(page, '#relay1'), 'unknown');
    assert.equal(await textOf(page, '#relay2'), 'unknown');
    assert.equal(await page.$eval('#groups', (g) => g.inert), true, 'the form is locked');
    await waitForText(page, '#device-state', /^(not answering|absent since \d\d:\d\d:\d\d)$/);
    // Scrolled down into the settings, the banner is still at the top.
    await page.locator('#group-relays').scrollIntoViewIfNeeded();
    const box = await page.locator('#link-banner').boundingBox();
    assert.ok(box && box.y === 0, `banner at the top of the view: ${JSON.stringify(box)}`);
    await page.screenshot({ path: screenshotPath('web-banner.png') });

    await session.startSim();
    await waitFor(async () => (await page.getAttribute('#link-banner', 'hidden')) !== null, {
      what: '#link-banner to hide once the device answers', timeout: 20000,
    });
    assert.equal(await page.$eval('#groups', (g) => g.inert), false, 'the form unlocks');
    await waitForText(page, '#relay1', 'ON');
    await waitForText(page, '#device-state', 'answering');
  });
});

// Every fourth reply with a bad CRC: each spoilt read is asked again, so
// every answer carries the reading, the device counts as answering, and the
// page says what share of the replies the line loses.
test('on a noisy line the reading is served and the loss is told', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, { faults: ['crc:4'] }, async ({ page, program }) => {
    await waitForText(page, '#temperature', /^23\.5 °C$/, 30000);
    await waitForText(page, '#link-quality', /^The line loses (2\d|3\d) % of the replies$/, 20000);
    const shown = new Set();
    let withReading = 0;
    const samples = 20;
    for (let i = 0; i < samples; ++i) {
      const live = await (await page.request.get(`${program.url}get_temp_hum.cgi`)).json();
      if (live.temperature === 235) withReading += 1;
      shown.add(await textOf(page, '#temperature'));
      await page.waitForTimeout(300);
    }
    assert.equal(withReading, samples, 'every answer carries the reading');
    assert.deepEqual([...shown], ['23.5 °C']);
    assert.notEqual(await page.getAttribute('#link-banner', 'hidden'), null, 'no banner');
  });
});

test('the unlocked page fits a phone\'s width; unlocking moves the focus to the settings', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 800 });
    await openSettings(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-title');
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `page width ${width} px at 390 px`);
    await page.screenshot({ path: screenshotPath('web-phone.png'), fullPage: true });
  });
});

// The trend as the page keeps it: the device's address and its points.
const trendKept = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('qvm-trend')));

// Two devices on the line: the header and the list name them; choosing the
// other, or the program's own choice changing (the window's address box),
// shows it afresh: no write mark, edit or trend point of the device before
// stays, and the page says which device it shows now.
test('several devices: the list chooses the device shown, and a switch starts afresh', { timeout: 150000 }, async (t) => {
  await withSession(t, { slaves: [1, 5] }, async ({ page, sim, context, program }) => {
    // Device 5's offset differs, so the form shows whose settings it holds.
    let mark = sim.mark();
    const taken = await context.request.post(`${program.url}setdata.cgi?slave=5`, {
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, data: 'offset:20',
    });
    assert.equal(taken.status(), 200);
    await sim.waitForLine('write fc=6 slave=5 reg=2000 value=20', { from: mark, timeout: kWriteTimeout });

    await waitFor(async () => page.isVisible('#devices'), { what: 'the device list for two devices' });
    assert.deepEqual(await page.$$eval('#device-list button', (b) => b.map((e) => e.dataset.slave)), ['1', '5']);
    await waitForText(page, '#device-list button[data-slave="5"] .state', 'answering');
    assert.equal(await textOf(page, '#device-list button[data-slave="5"] .reading'), '23.5 °C · 45.0 %RH');
    assert.equal(await textOf(page, '#device-address'), '1', 'the first device polled at first');
    assert.equal(await page.getAttribute('#device-list button[data-slave="1"]', 'aria-current'), 'true');

    await openSettings(page);
    await waitFor(async () => (await page.inputValue(control('offset'))) === '0.0', { what: "device 1's offset" });
    mark = sim.mark();
    await enter(page, 'brlevel', '7');
    await sim.waitForLine('write fc=6 slave=1 reg=3001 value=7', { from: mark, timeout: kWriteTimeout });
    await waitForState(page, 'brlevel', 'confirmed');
    await waitFor(async () => {
      const kept = await trendKept(page);
      return { ok: kept && kept.slave === 1 && kept.points.length > 0, got: kept };
    }, { what: "the trend to hold device 1's points" });

    mark = sim.mark();
    const switchedAt = Date.now();
    await page.click('#device-list button[data-slave="5"]');
    await waitForText(page, '#device-switch', 'Switched devices: now showing address 5.');
    assert.equal(await textOf(page, '#device-address'), '5');
    assert.equal(await page.getAttribute('#device-list button[data-slave="5"]', 'aria-current'), 'true');
    await waitFor(async () => (await page.inputValue(control('offset'))) === '2.0', { what: "device 5's offset" });
    assert.equal(await page.getAttribute(settingOf('brlevel'), 'data-state'), '', "device 1's ✓ went");
    const kept = await trendKept(page);
    assert.equal(kept.slave, 5);
    assert.ok(kept.points.every((p) => p.t >= switchedAt - 1000), `only device 5's points: ${JSON.stringify(kept)}`);

    // A change now goes to the device shown.
    await enter(page, 'offset', '2.5');
    await sim.waitForLine('write fc=6 slave=5 reg=2000 value=25', { from: mark, timeout: kWriteTimeout });
    await waitForState(page, 'offset', 'confirmed');

    // The program's own choice moves to device 5, which is shown already,
    // then to device 1 while a value is being typed: the page follows, and
    // the typing, not sent, goes with device 5.
    let chosen = 5;
    await page.route('**/get_devices.cgi', async (route) => {
      const response = await route.fetch();
      const list = await response.json();
      for (const d of list.devices) d.chosen = d.slave === chosen;
      await route.fulfill({ response, json: list });
    });
    await page.waitForTimeout(3000); // a look at the list: no switch
    assert.equal(await textOf(page, '#device-address'), '5');
    await page.fill(control('uplimit'), '33.3');
    mark = sim.mark();
    chosen = 1;
    await waitForText(page, '#device-switch', 'Switched devices: now showing address 1.');
    await waitFor(async () => (await page.inputValue(control('offset'))) === '0.0', { what: "device 1's offset again" });
    assert.equal(await page.getAttribute(settingOf('offset'), 'data-state'), '', "device 5's ✓ went");
    assert.equal(await page.inputValue(control('uplimit')), '30.0', "device 1's upper limit, not what was typed");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('name')), null, 'the field lost the focus');
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), [], 'what was typed is written to neither device');
  });
});
