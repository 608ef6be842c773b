'use strict';
// Backup of the whole set of settings and its restore. In Chromium against
// the program and the simulated device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession } = require('./fixture');
const { writableKeys, openSettings, downloadBackup, jsonFile } = require('./settings-page');

const kTestTimeout = 90000;

function todayStamps() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return [
    `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`,
    now.toISOString().slice(0, 10),
  ];
}


test('backup holds the settings; restore writes only the changed ones', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim, readout }) => {
    await openSettings(page);
    const device = await readout();

    const backup = await downloadBackup(page);
    const model = device.model.replace(/[^A-Za-z0-9._-]/g, '_');
    const stamp = backup.name.match(new RegExp(`^qvm-backup-address1-page0-${model.replace(/\./g, '\\.')}-(\\d{4}-\\d\\d-\\d\\d)\\.json$`));
    assert.ok(stamp, `file name ${backup.name}`);
    assert.ok(todayStamps().includes(stamp[1]), `date in ${backup.name}`);
    const saved = JSON.parse(backup.text);
    assert.equal(saved.format, 'qvm-configurator-settings');
    assert.equal(saved.version, 1);
    assert.equal(saved.slave, 1, 'the address of the device it was saved from');
    assert.equal(saved.model, device.model);
    assert.equal(saved.firmware, device.firmware);
    assert.ok(!Number.isNaN(Date.parse(saved.saved)), `saved time ${saved.saved}`);
    const expected = Object.fromEntries(writableKeys.map((key) => [key, device[key]]));
    assert.deepEqual(saved.settings, expected);
    assert.deepEqual([...saved.read].sort(), [...writableKeys].sort(), 'every value marked as read');

    // Two values edited: offset (factory 0) and relay 2 (factory Humidity Alarm).
    saved.settings.offset = 12;
    saved.settings.rele2_func = 5; // Humidity Switch
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(saved)));
    await waitFor(async () => page.isEnabled('#restore-apply'), { what: '#restore-apply enabled for a backup' });
    const listed = await page.$$eval('#restore-diff li', (items) => items.map((li) => li.textContent));
    assert.deepEqual(listed, [
      'Temperature offset (offset): 0.0 °C → 1.2 °C',
      'Function (rele2_func): Humidity Alarm → Humidity Switch',
    ], 'the differences in the form\'s names and units');
    assert.equal(await textOf(page, '#restore-report'),
      'This backup holds the values of display page 0; a restore selects that page first. 2 setting(s) differ from the device.');
    assert.equal(await textOf(page, '#backup-page'), 'display page 0');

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

// One value each that its setting cannot hold, beside a good change: the
// value is named in its own unit and left out, and the rest can be written.
const kOutOfRangeCases = [
  { key: 'dspcolor', value: 300, says: '300 is out of range: it takes a whole number from 0 to 255' },
  { key: 'offset', value: 400, says: '40.0 °C is out of range: it takes a number from -20.0 to 20.0 °C, one decimal' },
  { key: 'sens1_temp_addr', value: -1, says: '-1 is out of range: it takes a whole number from 0 to 65535' },
  { key: 'addr_rs485', value: 0, says: '0 is out of range: it takes a whole number from 1 to 247' },
  { key: 'usb_parity', value: 7, says: 'code 7 is not one of None, Odd, Even' },
  { key: 'brlevel', value: '5', says: '"5" is not a whole number from 0 to 255' },
];

test('a value its setting cannot hold is named in its unit and left out; the rest is written', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const backup = await downloadBackup(page);
    let edited;
    for (const c of kOutOfRangeCases) {
      edited = JSON.parse(backup.text);
      edited.settings.sens2_id += 1; // a good change beside the bad value
      edited.settings[c.key] = c.value;
      await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(edited)));
      await waitForText(page, '#restore-report',
        /1 setting\(s\) differ from the device\.( .*)? 1 value\(s\) the device cannot hold are left out, listed above\.$/);
      const refused = await page.$$eval('#restore-diff li[data-refused]', (items) => items.map((li) => [li.dataset.refused, li.textContent]));
      assert.equal(refused.length, 1, `#restore-diff for ${c.key}: ${JSON.stringify(refused)}`);
      assert.equal(refused[0][0], c.key);
      assert.ok(refused[0][1].includes(`(${c.key}): ${c.says}`), refused[0][1]);
      assert.deepEqual(await page.$$eval('#restore-diff li[data-key]', (items) => items.map((li) => li.dataset.key)), ['sens2_id']);
      assert.equal(await page.isEnabled('#restore-apply'), true, `#restore-apply for ${c.key}`);
    }
    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 1 of 1 settings\.$/, 30000);
    assert.deepEqual(sim.writesSince(mark), [`write fc=6 slave=1 reg=121 value=${edited.settings.sens2_id}`]);
  });
});

// What a relay's function change leaves behind: values its new function
// cannot hold. The backup keeps them and says so; a restore back onto the
// same device finds nothing to do, and one of another value names it in
// %RH and writes the rest.
test('a backup keeps a value outside its range with a warning; a restore leaves it out', { timeout: kTestTimeout }, async (t) => {
  // Relay 1 is a hygrostat: -5.0 %RH is below its range.
  await withSession(t, { registers: ['102 65486'] }, async ({ page, sim }) => {
    await openSettings(page);
    const backup = await downloadBackup(page);
    assert.equal(JSON.parse(backup.text).settings.relay1Off, -50);
    assert.equal(await textOf(page, '#restore-report'),
      'Saved with 1 value outside its setting\'s range, as the device holds it; a restore leaves it out: ' +
      'Off value (relay1Off): -5.0 %RH is out of range: it takes a number from 0.0 to 100.0 %RH, one decimal.');

    await page.setInputFiles('#restore-file', jsonFile(backup.name, backup.text));
    await waitForText(page, '#restore-report', /The device already has these settings\.$/);
    assert.equal(await page.$$eval('#restore-diff li', (items) => items.length), 0);

    const edited = JSON.parse(backup.text);
    edited.settings.relay1Off = -60;
    edited.settings.brlevel += 1;
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(edited)));
    await waitForText(page, '#restore-report', /1 value\(s\) the device cannot hold are left out, listed above\.$/);
    assert.equal(await textOf(page, '#restore-diff li[data-refused="relay1Off"]'),
      'Off value (relay1Off): -6.0 %RH is out of range: it takes a number from 0.0 to 100.0 %RH, one decimal; left out');
    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 1 of 1 settings\.$/, 30000);
    assert.deepEqual(sim.writesSince(mark), [`write fc=6 slave=1 reg=3001 value=${edited.settings.brlevel}`]);
  });
});

test('a restore leaves the link settings alone unless ticked; then it asks first and writes them last', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page, sim }) => {
    await openSettings(page);
    const backup = await downloadBackup(page);
    const edited = JSON.parse(backup.text);
    edited.settings.usb_bdrate = 5; // factory 3
    edited.settings.addr_rs485 = 9; // factory 1
    edited.settings.offset = 12; // factory 0
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(edited)));
    await waitForText(page, '#restore-report',
      /2 link setting\(s\) differ and are left out unless ticked: Baud code \(usb_bdrate\), Modbus address \(addr_rs485\)\.$/);
    const keys = () => page.$$eval('#restore-diff li[data-key]', (items) => items.map((li) => li.dataset.key));
    assert.deepEqual(await keys(), ['offset']);

    await page.check('#restore-links');
    await waitFor(async () => (await keys()).length === 3, { what: 'the link settings listed once ticked' });
    await waitFor(async () => page.isEnabled('#restore-apply'), { what: '#restore-apply enabled for a backup' });

    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitFor(async () => page.$eval('#link-cut', (d) => d.open), { what: 'the question before the restore' });
    assert.equal(await textOf(page, '#link-cut-title'), "Change the device's link settings?");
    assert.deepEqual(await page.$$eval('#link-cut-changes li', (items) => items.map((li) => li.textContent)),
      ['the USB baud code: 5', 'the RS-485 Modbus address: 9']);
    await page.click('#link-cut-cancel');
    await waitForText(page, '#restore-report', 'Nothing written.');
    await page.waitForTimeout(1500); // several worker cycles
    assert.deepEqual(sim.writesSince(mark), []);

    await page.click('#restore-apply');
    await waitFor(async () => page.$eval('#link-cut', (d) => d.open), { what: 'the question before the restore' });
    await page.click('#link-cut-change');
    await waitForText(page, '#restore-report', /^Restored 3 of 3 settings\./, 30000);
    assert.deepEqual(sim.writesSince(mark), [
      'write fc=6 slave=1 reg=2000 value=12',
      'write fc=6 slave=1 reg=1004 value=5',
      'write fc=6 slave=1 reg=1000 value=9',
    ]);
  });
});

// A backup of display page 0 restored on a device showing page 1: the page
// is selected first, then every display value goes into page 0's registers.
test('restore selects the backup\'s display page first, then writes its values into it', { timeout: 150000 }, async (t) => {
  await withSession(t, { registers: ['125 1'] }, async ({ page, sim }) => {
    await openSettings(page);
    assert.equal(await textOf(page, '#backup-page'), 'display page 1');
    const backup = await downloadBackup(page);
    assert.match(backup.name, /^qvm-backup-address1-page1-/);
    const edited = JSON.parse(backup.text);
    edited.settings.display_mode = 0;
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(edited)));
    await waitForText(page, '#restore-report', /^This backup holds the values of display page 0; a restore selects that page first\. 15 setting\(s\) differ/);

    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', /^Restored 15 of 15 settings\./, 120000);
    const writes = sim.writesSince(mark);
    assert.equal(writes[0], 'write fc=6 slave=1 reg=125 value=0', `writes: ${writes.join(' | ')}`);
    const registers = writes.slice(1).map((line) => Number(line.match(/reg=(\d+)/)[1]));
    assert.deepEqual(registers.filter((r) => !((r >= 2000 && r <= 2006) || (r >= 2200 && r <= 2206))), [],
      'display values go into page 0');
    assert.equal(registers.length, 14);
    // Page 1's offset (factory 0.5 °C) now in page 0.
    assert.ok(writes.includes('write fc=6 slave=1 reg=2000 value=5'), `writes: ${writes.join(' | ')}`);
  });
});

// A display page change still on its way when a backup is loaded: the
// differences are those after it, so the backup's page comes back first.
test('restore compares with the device only once earlier changes are done', { timeout: kTestTimeout }, async (t) => {
  await withSession(t, {}, async ({ page }) => {
    await openSettings(page);
    const backup = await downloadBackup(page);
    await page.selectOption('section#settings [name="display_mode"]', '2');
    await page.setInputFiles('#restore-file', jsonFile(backup.name, backup.text));
    await waitForText(page, '#restore-report', 'Waiting for the changes on their way…', 2000);
    await waitForText(page, '#restore-report', /15 setting\(s\) differ from the device\.$/, 30000);
    const first = await page.$eval('#restore-diff li', (li) => li.textContent);
    assert.equal(first, 'Display page (display_mode): Page 2 → Page 0');
  });
});

// On a line of two devices a backup is the shown device's and names its
// address; restored with the other one shown, it goes to that one, and the
// page says the backup came from another address.
test('backup and restore per device', { timeout: 150000 }, async (t) => {
  await withSession(t, { slaves: [1, 5] }, async ({ page, sim }) => {
    await openSettings(page);
    await waitFor(async () => page.isVisible('#device-list button[data-slave="5"]'), { what: 'the device list' });
    await page.click('#device-list button[data-slave="5"]');
    await waitForText(page, '#device-address', '5');
    await waitFor(async () => (await page.inputValue('section#settings [name="offset"]')) === '0.0',
      { what: "device 5's settings" });

    const backup = await downloadBackup(page);
    assert.match(backup.name, /^qvm-backup-address5-page0-/);
    const saved = JSON.parse(backup.text);
    assert.equal(saved.slave, 5);

    saved.settings.offset = 12;
    await page.click('#device-list button[data-slave="1"]');
    await waitForText(page, '#device-switch', 'Switched devices: now showing address 1.');
    await page.setInputFiles('#restore-file', jsonFile(backup.name, JSON.stringify(saved)));
    await waitForText(page, '#restore-report',
      /^This backup was saved from the device at address 5; a restore writes it to the device shown, address 1\. /);
    const mark = sim.mark();
    await page.click('#restore-apply');
    await waitForText(page, '#restore-report', 'Restored 1 of 1 settings.', 20000);
    assert.deepEqual(sim.writesSince(mark).map((line) => line.split(' ').slice(0, 5).join(' ')),
      ['write fc=6 slave=1 reg=2000 value=12']);
  });
});
