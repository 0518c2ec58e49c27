// Starts the real zt_picker through WebKitWebDriver with a command line of the workbook's kind,
// its own temporary folder (where the launch files lie) and its own settings folders.
import path from 'node:path';
import { startWebDriver, tempDir } from './app.js';

// options: args (the picker's options), tmp, configHome, env
export async function startPicker(options = {}) {
  const tmp = options.tmp || tempDir('picker-tmp');
  const home = tempDir('picker-home');
  const configHome = options.configHome || path.join(home, 'config');
  const env = {
    ...process.env,
    TMPDIR: tmp,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    NO_AT_BRIDGE: '1',
    ...(options.env || {}),
  };
  const { driver, stop } = await startWebDriver({
    browserName: 'zt_picker',
    binary: process.env.ZT_PICKER_BIN,
    args: ['--automation', ...(options.args || [])],
    env,
    logDir: home,
  });
  return { driver, tmp, configHome, stop };
}
