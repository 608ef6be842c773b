'use strict';
// One browser session against the real program: the simulated device on a
// pseudo-terminal, qvm-configurator --headless serving the page on a free
// port, and a headless Chromium on that page. Everything started here is
// stopped again, whatever the test did.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after } = require('node:test');
const { chromium } = require('playwright-core');

const kStartTimeout = 15000;
const kActionTimeout = 10000;
const kCloseTimeout = 10000;

function requiredPath(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; the test runner (ctest) sets it`);
  return value;
}

const paths = {
  configurator: requiredPath('QVM_CONFIGURATOR_PATH'),
  sim: requiredPath('QVM_SIM_PATH'),
  webDir: requiredPath('QVM_WEB_DIR'),
  screenshots: process.env.QVM_SCREENSHOT_DIR || path.join(process.cwd(), 'screenshots'),
};

const kChromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Polls condition until it returns a truthy value, which it then returns.
// On timeout the error names what was awaited and what was last seen.
async function waitFor(condition, { timeout = kActionTimeout, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await condition();
    if (last && last.ok !== false) return last;
    if (Date.now() > deadline) {
      const seen = last && 'got' in last ? `; got ${JSON.stringify(last.got)}` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${seen}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Text as a person reads it: runs of white space as one space, no ends.
function readable(text) {
  return text === null ? null : text.replace(/\s+/g, ' ').trim();
}

async function textOf(page, selector) {
  const element = await page.$(selector);
  return element ? readable(await element.textContent()) : `<no element ${selector}>`;
}

// Waits until the element's text is the expected one (or matches it, for a RegExp).
async function waitForText(page, selector, expected, timeout = kActionTimeout) {
  const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
  return waitFor(
    async () => {
      const got = await textOf(page, selector);
      return { ok: matches(got), got };
    },
    { timeout, what: `${selector} to read ${expected}` },
  );
}

const live = new Set(); // processes still running, killed when this file's run ends
process.on('exit', () => {
  for (const child of live) child.kill('SIGKILL');
});

// A child process whose standard output is kept line by line.
class Program {
  constructor(name, command, args, env) {
    this.name = name;
    this.lines = [];
    this.errorOutput = '';
    this.exit = null; // { code, signal, at } once ended
    this.child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    live.add(this.child);
    let partial = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      const pieces = (partial + chunk).split('\n');
      partial = pieces.pop();
      this.lines.push(...pieces.map((line) => line.replace(/\r$/, '')));
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.errorOutput += chunk;
    });
    this.ended = new Promise((resolve) => {
      this.child.on('error', (error) => {
        this.errorOutput += String(error);
      });
      this.child.on('close', (code, signal) => {
        live.delete(this.child);
        this.exit = { code, signal, at: Date.now() };
        resolve(this.exit);
      });
    });
  }

  // Index of the first line at or after from that contains needle (or matches it).
  async waitForLine(needle, { timeout = kActionTimeout, from = 0 } = {}) {
    const find = () => {
      for (let i = from; i < this.lines.length; ++i) {
        if (typeof needle === 'string' ? this.lines[i].includes(needle) : needle.test(this.lines[i])) return i;
      }
      return -1;
    };
    await waitFor(() => find() >= 0 || this.exit !== null, { timeout, what: `${this.name} to print ${needle}` });
    const index = find();
    if (index < 0) throw new Error(`${this.name} ended (${JSON.stringify(this.exit)}) before printing ${needle}`);
    return index;
  }

  signal(name) {
    if (this.exit === null) this.child.kill(name);
  }

  // Stops the process if it still runs, with SIGKILL when signalName lingers.
  async stop(signalName) {
    if (this.exit !== null) return this.exit;
    this.child.kill(signalName);
    const timer = setTimeout(() => this.child.kill('SIGKILL'), kCloseTimeout);
    const exit = await this.ended;
    clearTimeout(timer);
    return exit;
  }

  tail(count = 30) {
    return [...this.lines.slice(-count), ...this.errorOutput.split('\n').slice(-count)].filter(Boolean);
  }
}

// The simulated device; its first line is the terminal, every later one a request.
class Simulator extends Program {
  constructor(args) {
    super('qvm-sim', paths.sim, args, process.env);
    this.linkPath = args.includes('--link') ? args[args.indexOf('--link') + 1] : null;
  }

  // The link goes before the signal: a simulator that is killed cannot
  // remove it, and the program reopening its port through it would reach the
  // next simulator given the same terminal number, another test's.
  async stop(signalName) {
    try {
      if (this.linkPath && this.ptyPath && fs.readlinkSync(this.linkPath) === this.ptyPath) fs.rmSync(this.linkPath);
    } catch {
      // no link (any more)
    }
    return super.stop(signalName);
  }

  async start() {
    await this.waitForLine('/dev/', { timeout: kStartTimeout });
    this.ptyPath = this.lines[0];
  }

  // Where the next request line will be, to wait for lines after it.
  mark() {
    return this.lines.length;
  }

  writesSince(mark) {
    return this.lines.slice(mark).filter((line) => line.startsWith('write '));
  }
}

class Configurator extends Program {
  // lockDir: the session's own folder for port locks; no port of the
  // machine is scanned, as another program may hold it.
  constructor({ ptyPath, settingsFile, lockDir, password, slaves = [1], httpPort = 0 }) {
    const env = { ...process.env, QVM_LOCK_DIR: lockDir, QVM_SERIAL_PORTS: '' };
    delete env.QVM_WEB_PASSWORD;
    if (password !== undefined) env.QVM_WEB_PASSWORD = password;
    super('qvm-configurator', paths.configurator, [
      '--headless', '--port', ptyPath, '--slave', slaves.join(','), '--http-port', String(httpPort),
      '--settings', settingsFile, '--web-dir', paths.webDir,
    ], env);
  }

  // The page's address, from the "Start http://localhost:PORT ...." line.
  async start() {
    const index = await this.waitForLine(/Start http:\/\/localhost:\d+ \.\.\.\.$/, { timeout: kStartTimeout });
    this.url = this.lines[index].match(/(http:\/\/localhost:\d+)/)[1] + '/';
    this.port = Number(new URL(this.url).port);
  }
}

async function startConfigurator(options) {
  const program = new Configurator(options);
  await program.start();
  return program;
}

function screenshotPath(name) {
  fs.mkdirSync(paths.screenshots, { recursive: true });
  return path.join(paths.screenshots, name);
}

function failureName(t) {
  return `failed-${t.name.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '')}.png`;
}

async function report(t, session, error) {
  const lines = [`${error.message}`];
  if (session.page) {
    const shot = screenshotPath(failureName(t));
    await session.page.screenshot({ path: shot, fullPage: true }).catch(() => {});
    lines.push(`screenshot: ${shot}`);
  }
  if (session.pageErrors.length) lines.push('page errors:', ...session.pageErrors);
  for (const program of [session.program, session.sim]) {
    if (program) lines.push(`${program.name} output (last lines):`, ...program.tail());
  }
  for (const line of lines) t.diagnostic(line);
}

// One Chromium for all the sessions of a test file, each session in a
// context of its own (its own cookies, storage and downloads): starting the
// browser takes longer than most tests.
let browserLaunch = null;
function sharedBrowser() {
  browserLaunch ??= chromium.launch({ executablePath: '/usr/bin/chromium', args: kChromiumArgs });
  return browserLaunch;
}
after(async () => {
  const browser = await browserLaunch?.catch(() => null);
  await browser?.close().catch(() => {});
});

// Runs body(session) with the device, the program and a browser on its page;
// session: { sim, program, context, page, settingsFile, pageErrors,
// readout(), restartProgram(), stopSim(), startSim() }. The device's readings hold
// still (--steady); registers are lines of a qvm-sim registers file, applied
// over its factory values; faults are qvm-sim --fault kinds; slaves the
// addresses of the devices on the line, all polled. The program
// reaches the device through a fixed link to its terminal, so that a device
// started again is found where the old one was. An uncaught error in the
// page fails the test.
async function withSession(t, { registers = [], faults = [], password, slaves = [1] } = {}, body) {
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvm-web-test-'));
  const session = { pageErrors: [], settingsFile: path.join(tmpDir, 'qvm.INI') };
  const linkPath = path.join(tmpDir, 'tty');
  const lockDir = path.join(tmpDir, 'locks');
  fs.mkdirSync(lockDir);
  try {
    const simArgs = ['--steady', '--link', linkPath, '--slaves', slaves.join(',')];
    if (registers.length) {
      const file = path.join(tmpDir, 'registers.txt');
      fs.writeFileSync(file, registers.join('\n') + '\n');
      simArgs.push('--registers', file);
    }
    for (const fault of faults) simArgs.push('--fault', fault);
    session.sim = new Simulator(simArgs);
    await session.sim.start();
    session.stopSim = () => session.sim.stop('SIGTERM');
    // The device again, with its factory values and no faults, after it ended.
    session.startSim = async () => {
      session.sim = new Simulator(simArgs.filter((arg, i) => arg !== '--fault' && simArgs[i - 1] !== '--fault'));
      await session.sim.start();
    };
    session.program = await startConfigurator({
      ptyPath: linkPath, settingsFile: session.settingsFile, lockDir, password, slaves,
    });
    const browser = await sharedBrowser();
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, acceptDownloads: true });
    session.context = context;
    context.setDefaultTimeout(kActionTimeout);
    session.page = await context.newPage();
    session.page.on('pageerror', (error) => session.pageErrors.push(String(error)));
    await session.page.goto(session.program.url);
    // The settings exactly as the program serves them now.
    session.readout = async () => {
      const answer = await context.request.get(`${session.program.url}get_init_temp_data.cgi`);
      return answer.json();
    };
    // The program again, on the same port and device, after it ended.
    session.restartProgram = async () => {
      await session.program.stop('SIGKILL');
      session.program = await startConfigurator({
        ptyPath: linkPath, settingsFile: session.settingsFile, lockDir, password, slaves, httpPort: session.program.port,
      });
    };
    await body(session);
    assert.deepEqual(session.pageErrors, [], 'uncaught errors in the page');
  } catch (error) {
    await report(t, session, error);
    throw error;
  } finally {
    await session.context?.close().catch(() => {});
    await session.program?.stop('SIGKILL'); // its close sequence is no part of most tests
    await session.sim?.stop('SIGTERM');
    fs.rmSync(tmpDir, { recursive: true, force: true });
  }
}

// Opens the settings with the password and waits until they show.
async function unlock(page, password) {
  await page.fill('#password', password);
  await page.click('#unlock');
  await waitFor(
    async () => {
      const shown = (await page.getAttribute('section#settings', 'hidden')) === null;
      return { ok: shown, got: { '#gate-message': await textOf(page, '#gate-message') } };
    },
    { what: `section#settings to lose its hidden attribute after the password ${JSON.stringify(password)}` },
  );
}

module.exports = { waitFor, waitForText, textOf, withSession, unlock, screenshotPath };
