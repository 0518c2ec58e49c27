// Starts the real zt_picker through WebKitWebDriver with a command line of the workbook's kind,
// its own temporary folder (where the launch files lie) and its own settings folders.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { freePort, tempDir, waitForServer } from './app.js';

// options: args (the picker's options), tmp, configHome, env
export async function startPicker(options = {}) {
  const tmp = options.tmp || tempDir('picker-tmp');
  const home = tempDir('picker-home');
  const configHome = options.configHome || path.join(home, 'config');
  const port = await freePort();
  const log = path.join(home, `webdriver-${port}.log`);
  const out = fs.openSync(log, 'a');
  const env = {
    ...process.env,
    TMPDIR: tmp,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    NO_AT_BRIDGE: '1',
    ...(options.env || {}),
  };
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', out, out] });
  await waitForServer(port, driverProcess, log);
  const capabilities = {
    browserName: 'zt_picker',
    'webkitgtk:browserOptions': { binary: process.env.ZT_PICKER_BIN, args: ['--automation', ...(options.args || [])] },
  };
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 30000 });
  return {
    driver,
    tmp,
    configHome,
    async stop() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill('SIGTERM');
        await new Promise((r) => (driverProcess.exitCode !== null ? r() : driverProcess.once('exit', r)));
      }
    },
  };
}
