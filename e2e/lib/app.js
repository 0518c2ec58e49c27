// Starts the real quobel through WebKitWebDriver, in a project folder of its own (the program
// opens the folder that holds it), with its own profile folder and opener.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';

const work = process.env.E2E_WORK || fs.mkdtempSync('/tmp/quobel-e2e-');
export const artifacts = process.env.E2E_ARTIFACTS || path.join(work, 'artifacts');

let counter = 0;
export function tempDir(name) {
  const dir = path.join(work, `${name}-${process.pid}-${++counter}`);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForServer(port, child, log) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${fs.readFileSync(log, 'utf8')}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// WebKitWebDriver on a free port with `env` (the program gets it too), its log in `logDir`,
// driving `binary` started with `args` as the browser `browserName`.
export async function startWebDriver({ browserName, binary, args, env, logDir }) {
  const port = await freePort();
  const log = path.join(logDir, `webdriver-${port}.log`);
  const out = fs.openSync(log, 'a');
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', out, out] });
  fs.closeSync(out);
  const stopProcess = async () => {
    driverProcess.kill('SIGTERM');
    await new Promise((r) => (driverProcess.exitCode !== null ? r() : driverProcess.once('exit', r)));
  };
  let driver;
  try {
    await waitForServer(port, driverProcess, log);
    const capabilities = { browserName, 'webkitgtk:browserOptions': { binary, args } };
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    await driver.manage().setTimeouts({ script: 30000 });
  } catch (e) {
    // A session that never started leaves no driver process behind.
    await stopProcess();
    throw e;
  }
  return {
    driver,
    async stop() {
      try {
        await driver.quit();
      } finally {
        await stopProcess();
      }
    },
  };
}

// A recording opener: every call appends its arguments, one line each.
export function recordingOpener(dir) {
  const record = path.join(dir, 'opened.txt');
  const script = path.join(dir, 'opener.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`, { mode: 0o755 });
  return { script, record };
}

// options: projectDir, dataHome, env
export async function startApp(options = {}) {
  const projectDir = options.projectDir || tempDir('project');
  const dataHome = options.dataHome || tempDir('data');
  const binary = path.join(projectDir, 'quobel');
  if (!fs.existsSync(binary)) fs.copyFileSync(process.env.QUOBEL_BIN, binary);
  fs.chmodSync(binary, 0o755);

  // The program gets the driver's environment.
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: path.join(dataHome, 'cache'),
    NO_AT_BRIDGE: '1',
    ...(options.env || {}),
  };
  const { driver, stop } = await startWebDriver({ browserName: 'quobel', binary, args: ['--automation'], env, logDir: work });
  return { driver, projectDir, dataHome, stop };
}

// Runs an async function body in the page and returns its value; a thrown Error comes back as
// { error: message }.
export async function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${body} })(...args).then(done, (e) => done({ error: e && e.message, isError: e instanceof Error }));`,
    ...args,
  );
}

// A check that finds elements while the page redraws them may meet one already gone: WebKitWebDriver
// then answers "stale element" for the query as a whole. That is the page not settled yet, so the
// check is asked again; any other error ends the wait at once.
export async function waitFor(check, what, limitMs = 15000) {
  const end = Date.now() + limitMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      if (e?.name !== 'StaleElementReferenceError' || Date.now() > end) throw e;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Distinct colours in a picture: a drawn window with its text has hundreds, a blank screen one.
export function colourCount(file) {
  const r = spawnSync('identify', ['-format', '%k', file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`identify failed: ${r.stderr}`);
  return Number(r.stdout.trim());
}

// The whole X screen as a PNG in the artefacts folder, taken again until the window is on it drawn
// (text, borders, colours), so a blank, black or single-colour screen fails instead of passing.
export async function screenshot(name, minColours = 32, limitMs = 15000) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  let colours = 0;
  try {
    await waitFor(() => {
      const r = spawnSync('import', ['-window', 'root', file], { encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`);
      colours = colourCount(file);
      return colours >= minColours;
    }, `the screen to show the window (${name})`, limitMs);
  } catch (e) {
    throw new Error(`${e.message}: the last screenshot has ${colours} colours, fewer than ${minColours}`);
  }
  return file;
}

// The same command through the command driver, for comparing answers; `env` adds to the
// environment of the run (the window's token store, for one).
export function driverCall(projectDir, calls, env = {}) {
  const input = calls.map((c) => JSON.stringify(c)).join('\n') + '\n';
  const r = spawnSync(process.env.QUOBEL_DRIVER_BIN, ['--project', projectDir], {
    input,
    encoding: 'utf8',
    env: { ...process.env, ...env },
  });
  if (r.status !== 0) throw new Error(`quobel-driver failed: ${r.stderr}`);
  return r.stdout.trim().split('\n').map((line) => JSON.parse(line));
}
