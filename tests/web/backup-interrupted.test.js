'use strict';
// A restore during which the device stops answering: a ✓ is only ever the
// device's word, a write the program took but could not confirm says so,
// and the readouts after the device is back settle it. In Chromium against
// the program and the simulated device, stopped with SIGSTOP.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { waitFor, waitForText, textOf, withSession } = require('./fixture');
const { openSettings, downloadBackup, jsonFile, settingOf } = require('./settings-page');

// Eighteen settings, each one step from the device's value; none cuts the
// link, none turns another's unit.
const kKeys = [
  'offset', 'uplimit', 'lolimit', 'dspcolor', 'colortemp', 'nuoflevelcoltemp', 'blinkdisplay',
  'offsetHu', 'uplimitHu', 'lolimitHu', 'dspcolorHu', 'colortempHu', 'nuoflevelcolhum', 'blinkdisplayHu',
  'brlevel', 'sens1_id', 'sens2_id', 'relay2_OnOff',
];
const kOneStep = { blinkdisplay: 1, blinkdisplayHu: 1, relay2_OnOff: 1 }; // on/off: the other one

// The program gives up on a write after 10 s without the device; the page
// ends its wait a while after that.
const kEndsWithin = 60000;

const items = (page) => page.$$eval('#restore-diff li[data-key]', (list) =>
  list.map((li) => ({ key: li.dataset.key, result: li.dataset.result ?? '', text: li.textContent })));

test('an interrupted restore says which writes were sent but not confirmed, and settles them from later reads', { timeout: 180000 }, async (t) => {
  await withSession(t, {}, async ({ page, sim, readout }) => {
    await openSettings(page);
    const edited = JSON.parse((await downloadBackup(page)).text);
    for (const key of kKeys) {
      const value = edited.settings[key];
      edited.settings[key] = key in kOneStep ? 1 - value : value + 1;
    }
    await page.setInputFiles('#restore-file', jsonFile('eighteen.json', JSON.stringify(edited)));
    await waitForText(page, '#restore-report', /18 setting\(s\) differ from the device\.$/);

    // The device stops as soon as the first write has reached it: before
    // the reads that would confirm the writes, a worker cycle later.
    let stop = null;
    const stopped = new Promise((resolve) => {
      stop = (chunk) => {
        if (!String(chunk).includes('write fc=6 ')) return;
        sim.signal('SIGSTOP');
        sim.child.stdout.off('data', stop);
        resolve();
      };
    });
    sim.child.stdout.on('data', stop);
    await page.click('#restore-apply');
    await stopped;
    const ended = await waitForText(page, '#restore-report', /^Restored \d+ of 18 settings\. Sent, not confirmed: /, kEndsWithin);
    t.diagnostic(`while stopped: ${ended.got}`);
    const before = await items(page);
    const open = before.filter((i) => i.result === 'unconfirmed');
    assert.ok(open.length > 0, `writes not confirmed: ${JSON.stringify(before)}`);
    for (const item of open) {
      assert.match(item.text, / \(sent, not confirmed: [^)]+\)$/, item.key);
      // The form says the same beside the setting, not "not written".
      assert.equal(await page.getAttribute(settingOf(item.key), 'data-state'), 'unconfirmed', item.key);
      assert.match(await textOf(page, `${settingOf(item.key)} .status`), / sent, not confirmed: .+; the next read from the device tells whether it has it\.$/);
    }
    assert.ok(before.every((i) => ['written', 'unconfirmed', 'failed'].includes(i.result)), JSON.stringify(before));

    // Back: what the device reports turns ✓; what it does not have stays open.
    sim.signal('SIGCONT');
    const settled = await waitFor(async () => {
      const now = await items(page);
      const device = await readout();
      const unsettled = now.filter((i) => i.result === 'unconfirmed' && device[i.key] === edited.settings[i.key]);
      return { ok: unsettled.length === 0 && now.some((i) => i.result === 'written'), got: { now, unsettled }, now, device };
    }, { timeout: 30000, what: 'every write the device reports to read ✓' });
    // The form's marks follow the same reads: ✓ where the device has the value.
    await waitFor(async () => {
      const states = await Promise.all(settled.now.map((i) => page.getAttribute(settingOf(i.key), 'data-state')));
      const wrong = settled.now.filter((i, n) => (i.result === 'written') !== (states[n] === 'confirmed'));
      return { ok: wrong.length === 0, got: wrong.map((i) => i.key) };
    }, { timeout: 10000, what: 'the form to mark ✓ exactly the settings the device has' });
    for (const item of settled.now) {
      const has = settled.device[item.key] === edited.settings[item.key];
      if (item.result === 'written') {
        assert.ok(has, `${item.key} marked ✓ while the device holds ${settled.device[item.key]}`);
        assert.match(item.text, / ✓$/, item.key);
      } else {
        assert.ok(!has, `${item.key} not marked ✓ though the device holds it`);
      }
    }
    const written = settled.now.filter((i) => i.result === 'written').length;
    t.diagnostic(`after the device came back: ${written} of 18 confirmed`);
    await waitForText(page, '#restore-report', new RegExp(`^Restored ${written} of 18 settings\\.`));
  });
});
