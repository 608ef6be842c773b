'use strict';
// Backup of the whole set of settings and its restore. In Chromium against
// the program and the simulated device.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const { waitFor, waitForText, withSession } = require('./fixture');
const { writableKeys, openSettings } = require('./settings-page');

const kTestTimeout = 90000;

function todayStamps() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return [
    `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`,
    now.toISOString().slice(0, 10),
  ];
}

async function downloadBackup(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backup')]);
  const file = await download.path();
  return { name: download.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

function jsonFile(name, content) {
  return { name, mimeType: 'application/json', buffer: Buffer.from(content) };
}

test('backup holds the settings; restore writes only the changed ones', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim, readout }) => {
    await openSettings(page);
    const device = await readout();

    const backup = await downloadBackup(page);
    const model = device.model.replace(/[^A-Za-z0-9._-]/g, '_');
    const stamp = backup.name.match(new RegExp(`^qvm-settings-${model.replace(/\./g, '\\.')}-(\\d{4}-\\d\\d-\\d\\d)\\.json$`));
    assert.ok(stamp, `file name ${backup.name}`);
    assert.ok(todayStamps().includes(stamp[1]), `date in ${backup.name}`);
    const saved = JSON.parse(backup.text);
    assert.equal(saved.format, 'qvm-configurator-settings');
    assert.equal(saved.version, 1);
    assert.equal(saved.model, device.model);
    assert.equal(saved.firmware, device.firmware);
    assert.ok(!Number.isNaN(Date.parse(saved.saved)), `saved time ${saved.saved}`);
    const expected = Object.fromEntries(writableKeys.map((key) => [key, device[key]]));
    assert.deepEqual(saved.settings, expected);

    // Two values edited: offset (factory 0) and relay 2 (factory Humidity Alarm).
    saved.settings.offset = 12;
    saved.settings.rele2_func = 5; // Humidity Switch
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(saved)));
    await waitFor(async () => page.isEnabled('#restore-apply'), { what: '#restore-apply enabled for a backup' });
    const listed = await page.$$eval('#restore-diff li[data-key]', (items) => items.map((li) => li.dataset.key));
    assert.deepEqual(listed.sort(), ['offset', 'rele2_func'], '#restore-diff li[data-key]');

    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 2 of 2 settings\./, 30000);
    await sim.waitForLine('write fc=6 slave=1 reg=2000 value=12', { from: mark });
    await sim.waitForLine('write fc=6 slave=1 reg=106 value=5', { from: mark });
    assert.equal(sim.writesSince(mark).length, 2, `writes: ${sim.writesSince(mark).join(' | ')}`);
    const progress = await page.$eval('#restore-progress', (p) => ({ value: p.value, max: p.max }));
    assert.equal(progress.value, progress.max, 'the progress bar is full');
  });
});

test('a file that is no settings backup is refused and nothing is written', { timeout: kTestTimeout }, async (t) => {
  const refused = [
    jsonFile('hello.json', '{"hello":1}'),
    jsonFile('notes.json', 'these are not settings'),
    jsonFile('other.json', '{"format":"something-else","version":1,"settings":{"offset":5}}'),
  ];
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const backup = await downloadBackup(page);
    const edited = JSON.parse(backup.text);
    edited.settings.offset = 7;
    const mark = sim.mark();
    for (const file of refused) {
      // A good file first, so that the refusal has to undo what it offered.
      await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(edited)));
      await waitFor(async () => page.isEnabled('#restore-apply'), { what: '#restore-apply enabled for a backup' });

      await page.setInputFiles('#restore-file', file);
      await waitForText(page, '#restore-report', /^This file is not a QVM Configurator settings backup\./);
      const classes = (await page.getAttribute('#restore-report', 'class')) ?? '';
      assert.match(classes, /\berror\b/, `#restore-report class for ${file.name}`);
      assert.equal(await page.isEnabled('#restore-apply'), false, `#restore-apply for ${file.name}`);
      assert.equal(await page.$$eval('#restore-diff li[data-key]', (items) => items.length), 0,
        `#restore-diff items for ${file.name}`);
    }
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), []);
  });
});
