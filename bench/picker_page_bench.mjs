// The picker page in the real zt_picker window with a catalogue of 5,000 rows of 12 columns:
// a keystroke in the search field up to the next painted frame and up to the list being
// complete, and the switch to "По датам". Each figure is printed against the same step on a
// catalogue of 50 rows in the same run. Run by hand under an X server:
//   ZT_PICKER_BIN=build/bin/zt_picker node bench/picker_page_bench.mjs
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { Builder } = require('selenium-webdriver');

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

function launchFiles(tmp, rows) {
  const data = path.join(tmp, 'zt-picker');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'ctx.tab'), 'materials\tБД\tB4\t1\r\n');
  let text = 'id\tname\tcategory\tdoctype\tdocnum\tdocdate\tdate\tunit\tvolume\tsupplier\tnote\tbatch\r\n';
  for (let i = 0; i < rows; i++) {
    const date = `${1 + (i % 28)}.${1 + (i % 12)}.2023`;
    text += `${100 + i}\tМатериал ${i} марки ${i % 97}\tКатегория ${i % 40}\tПаспорт\tП-${i}\t${date}\t${date}\tт\t${i % 50}\tПоставщик ${i % 300}\tпримечание ${i}\tпартия ${i * 7}\r\n`;
  }
  fs.writeFileSync(path.join(data, 'catalog_materials.tab'), text);
  fs.writeFileSync(path.join(data, 'val_materials.txt'), '[100]_(1)_Материал 0 марки 0;');
}

async function measure(rows) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'picker-bench-'));
  launchFiles(tmp, rows);
  const port = await freePort();
  const env = { ...process.env, TMPDIR: tmp, XDG_CONFIG_HOME: path.join(tmp, 'config'), XDG_DATA_HOME: path.join(tmp, 'data'), NO_AT_BRIDGE: '1' };
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'zt_picker',
      'webkitgtk:browserOptions': { binary: process.env.ZT_PICKER_BIN, args: ['--automation', '--workbook', path.join(tmp, 'b.xlsm')] },
    })
    .build();
  await driver.manage().setTimeouts({ script: 300000 });
  const js = (s) => driver.executeScript(s);
  const until = async (check) => {
    for (;;) {
      if (await js(`return (${check})()`)) return;
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const counted = (n) => `() => (document.querySelector('.picker__count-top')?.textContent || '').startsWith('Найдено ${n} ')`;
  const figures = {};
  try {
    await until(counted(rows - 1));
    // One step: the time to the next painted frame, and to the list being complete.
    const step = async (name, action, settled) => {
      const t0 = Date.now();
      figures[`${name}: next frame`] = await js(
        `const t0 = performance.now(); ${action}; return new Promise((r) => requestAnimationFrame(() => r(performance.now() - t0)));`,
      );
      await until(settled);
      figures[`${name}: list complete`] = Date.now() - t0;
    };
    const type = (text) => `const input = document.querySelector('.picker__search input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(text)});
      input.dispatchEvent(new Event('input', { bubbles: true }))`;
    await step('search "марки 1"', type('марки 1'), `() => !(document.querySelector('.picker__count-top').textContent || '').startsWith('Найдено ${rows - 1} ')`);
    await step('search cleared', type(''), counted(rows - 1));
    await step('"По датам"', `document.querySelectorAll('.picker__mode')[1].click()`, `() => /^\\d+\\.\\d+\\.2023$/.test(document.querySelector('.group__title')?.textContent || '')`);
  } finally {
    await driver.quit();
    webdriver.kill();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  return figures;
}

if (!process.env.ZT_PICKER_BIN) {
  console.error('ZT_PICKER_BIN must name the zt_picker executable');
  process.exit(2);
}
const baseline = await measure(50);
const large = await measure(5000);
for (const [name, ms] of Object.entries(large)) {
  console.log(`${name}: ${Math.round(ms)} ms for 5,000 rows, ${Math.round(baseline[name])} ms for 50 rows, ratio ${(ms / Math.max(1, baseline[name])).toFixed(1)}`);
}
