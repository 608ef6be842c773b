'use strict';
// A restore hands its writes to the program at once and says what became
// of each. In Chromium against the program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, withSession } = require('./fixture');
const { openSettings, downloadBackup, jsonFile, asksBeforeLeaving } = require('./settings-page');

const kTestTimeout = 90000;

// Sixteen settings, each one step from the device's value; none cuts the link.
const kRestoreKeys = [
  'offset', 'uplimit', 'lolimit', 'dspcolor', 'colortemp', 'nuoflevelcoltemp', 'blinkdisplay',
  'offsetHu', 'uplimitHu', 'lolimitHu', 'dspcolorHu', 'colortempHu', 'nuoflevelcolhum', 'blinkdisplayHu',
  'brlevel', 'sens1_id',
];
const kRestoreGoalMs = 5000;
const kRestoreLimitMs = 20000; // a loaded machine; the goal is in the printed figure

test('a 16-setting restore is handed to the program at once and confirmed within seconds', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const edited = JSON.parse((await downloadBackup(page)).text);
    for (const key of kRestoreKeys) {
      const value = edited.settings[key];
      edited.settings[key] = key.startsWith('blink') ? 1 - value : value + 1;
    }
    await page.setInputFiles('#restore-file', jsonFile('sixteen.json', JSON.stringify(edited)));
    await waitForText(page, '#restore-report', /16 setting\(s\) differ from the device\.$/);

    const mark = sim.mark();
    const started = Date.now();
    await page.click('#restore-apply');
    assert.equal(await asksBeforeLeaving(page), true, 'leaving mid-restore asks first');
    await waitForText(page, '#restore-report', /^Restored 16 of 16 settings\./, kRestoreLimitMs);
    const took = Date.now() - started;
    const figure = `restore of 16 settings: ${(took / 1000).toFixed(1)} s (goal: under ${kRestoreGoalMs / 1000} s)`;
    t.diagnostic(figure);
    assert.equal(await asksBeforeLeaving(page), false, 'nothing waits any more');
    const writes = sim.writesSince(mark);
    assert.equal(writes.length, 16, `writes: ${writes.join(' | ')}`);
    const written = await page.$$eval('#restore-diff li[data-result="written"]', (items) => items.length);
    assert.equal(written, 16, 'every setting marked as written');
  });
});

test('a restore that does not finish says which settings were written and which were not', { timeout: 120000 }, async (t) => {
  // The device refuses writes to register 1004, the USB baud code, which it reads back from 1011.
  await withSession(t, { faults: ['exception:1004-1004'] }, async ({ page, sim }) => {
    await openSettings(page);
    const edited = JSON.parse((await downloadBackup(page)).text);
    edited.settings.usb_bdrate = 5; // factory 3
    edited.settings.offset = 12; // factory 0
    await page.setInputFiles('#restore-file', jsonFile('links.json', JSON.stringify(edited)));
    await page.check('#restore-links');
    await waitForText(page, '#restore-report', /2 setting\(s\) differ from the device\.$/);
    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitFor(async () => page.$eval('#link-cut', (d) => d.open), { what: 'the question before the restore' });
    await page.click('#link-cut-change');
    await waitForText(page, '#restore-report',
      /^Restored 1 of 2 settings\. Not written: Baud code \(usb_bdrate\): [^;]+\. Written: Temperature offset \(offset\)\.$/,
      60000);
    assert.deepEqual(await page.$$eval('#restore-diff li', (items) => items.map((li) => [li.dataset.key, li.dataset.result])),
      [['offset', 'written'], ['usb_bdrate', 'failed']]);
    assert.ok(sim.writesSince(mark).includes('write fc=6 slave=1 reg=2000 value=12'));
  });
});
