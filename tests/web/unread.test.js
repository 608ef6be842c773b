'use strict';
// Only what was read from the device shows as the device's: a setting never
// read, or whose last read failed, in the form; a backup while a setting is
// not read; a backup's values that were not read. The program's read state
// is faked in front of the program where a test needs settings not read.
// In Chromium against the program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession, unlock, screenshotPath } = require('./fixture');
const {
  writableKeys, control, settingOf, openSettings, downloadBackup, jsonFile, fakeReadState,
} = require('./settings-page');

const kTestTimeout = 90000;

// The program's read state, faked in front of the program: three settings
// and a read-only value never read, one setting whose last read failed.
const kReadState = { unknown: ['uplimit', 'lolimit', 'rele2_func', 'bicolor'], stale: { offsetHu: 12 } };

test('a setting not read shows "—" and takes no input; a stale one is greyed with its age', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    await fakeReadState(page, kReadState);
    await unlock(page, 'vokem');
    await waitFor(async () => {
      const got = await page.getAttribute(settingOf('uplimit'), 'data-read');
      return { ok: got === 'unknown', got };
    }, { what: 'uplimit shown as not read' });
    for (const key of ['uplimit', 'lolimit']) {
      assert.equal(await page.inputValue(control(key)), '—');
      assert.equal(await page.isDisabled(control(key)), true, `${key} takes no input`);
      assert.equal(await textOf(page, `${settingOf(key)} .read`), 'not read from the device yet');
    }
    assert.equal(await page.inputValue(control('rele2_func')), '');
    assert.equal(await textOf(page, `${control('rele2_func')} option:checked`), '—');
    assert.equal(await page.isDisabled(control('rele2_func')), true);
    assert.equal(await page.getAttribute(settingOf('offsetHu'), 'data-read'), 'stale');
    assert.equal(await page.inputValue(control('offsetHu')), '0.0');
    assert.equal(await page.isDisabled(control('offsetHu')), false, 'a stale value can be changed');
    assert.equal(await textOf(page, `${settingOf('offsetHu')} .read`), 'last read 12 s ago');
    assert.equal(await page.getAttribute(settingOf('offset'), 'data-read'), '');
    assert.equal(await textOf(page, '#bicolor'), '—', 'a read-only value not read');
    await page.locator('#group-display').screenshot({ path: screenshotPath('web-unread.png') });

    // Read at last: the values and the input come back.
    await fakeReadState(page, { unknown: [], stale: {} });
    await waitFor(async () => {
      const got = await page.inputValue(control('uplimit'));
      return { ok: got === '30.0', got };
    }, { what: 'uplimit read' });
    assert.equal(await page.isDisabled(control('uplimit')), false);
    assert.equal(await page.inputValue(control('rele2_func')), 'Humidity Alarm');
    assert.equal(await textOf(page, `${settingOf('offsetHu')} .read`), '');
  });
});

test('a backup is refused while a setting is not read yet', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    await fakeReadState(page, { unknown: ['uplimit', 'lolimit', 'rele2_func'], stale: { offsetHu: 40 } });
    await unlock(page, 'vokem');
    await waitFor(async () => (await page.inputValue(control('uplimit'))) === '—', { what: 'uplimit not read' });
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.click('#backup');
    await waitForText(page, '#restore-report',
      '3 settings not read yet: Upper limit (uplimit), Lower limit (lolimit), Function (rele2_func). ' +
      'A backup holds only values read from the device; save it once the device has reported them.');
    assert.match((await page.getAttribute('#restore-report', 'class')) ?? '', /\berror\b/);
    await page.waitForTimeout(500);
    assert.equal(downloads, 0, 'no file saved');

    // Read at last (a stale value counts as read): the backup is saved.
    await fakeReadState(page, { unknown: [], stale: { offsetHu: 40 } });
    await waitFor(async () => (await page.inputValue(control('uplimit'))) === '30.0', { what: 'uplimit read' });
    const backup = await downloadBackup(page);
    assert.equal(JSON.parse(backup.text).read.length, writableKeys.length);
  });
});

test('a restore writes no value its backup does not mark as read', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const edited = JSON.parse((await downloadBackup(page)).text);
    edited.settings.offset = 12; // factory 0, but not read when saved
    edited.settings.dspcolor = 9; // factory 1
    edited.read = edited.read.filter((key) => key !== 'offset');
    await page.setInputFiles('#restore-file', jsonFile('marked.json', JSON.stringify(edited)));
    await waitForText(page, '#restore-report', /1 setting\(s\) differ from the device\. 1 value\(s\) were not read from a device and are left out\.$/);
    assert.deepEqual(await page.$$eval('#restore-diff li', (items) => items.map((li) => li.textContent)), [
      'Display colour (dspcolor): 1 → 9',
      'Temperature offset (offset): not read from a device when saved; left as it is',
    ]);
    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 1 of 1 settings\./, 30000);
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=2006 value=9']);
  });
});

test('a backup without read marks is used only after a question', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const old = JSON.parse((await downloadBackup(page)).text);
    delete old.read;
    old.settings.offset = 12;
    const file = jsonFile('old.json', JSON.stringify(old));
    const asking = () => page.$eval('#ask', (d) => d.open);
    const mark = sim.mark();

    await page.setInputFiles('#restore-file', file);
    await waitFor(asking, { what: 'the question about the old backup' });
    assert.equal(await textOf(page, '#ask-title'), 'Use a backup that does not say which values were read?');
    assert.match(await textOf(page, '#ask-text'), /^old\.json was saved by an earlier version/);
    await page.click('#ask-no');
    await waitForText(page, '#restore-report', 'Backup not used; nothing written.');
    assert.equal(await page.isEnabled('#restore-apply'), false);
    assert.equal(await page.$$eval('#restore-diff li', (items) => items.length), 0);

    await page.setInputFiles('#restore-file', []);
    await page.setInputFiles('#restore-file', file);
    await waitFor(asking, { what: 'the question about the old backup' });
    await page.click('#ask-yes');
    await waitFor(async () => page.isEnabled('#restore-apply'), { what: '#restore-apply enabled for the old backup' });
    assert.deepEqual(await page.$$eval('#restore-diff li', (items) => items.map((li) => li.textContent)),
      ['Temperature offset (offset): 0.0 °C → 1.2 °C']);
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 1 of 1 settings\./, 30000);
    assert.deepEqual(sim.writesSince(mark), ['write fc=6 slave=1 reg=2000 value=12']);
  });
});
