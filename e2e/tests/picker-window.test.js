import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { startPicker } from '../lib/picker.js';

// The shell's bridge is there from the first script on; the page asks its mode through it.
const askShell = `
  const bridge = window.__quobel;
  const call = (name, args) => bridge.invoke(name, args || {}).then((v) => ({ v }), (e) => ({ e: e.message }));
  return {
    url: location.href,
    mode: await call('get_app_mode'),
    title: await call('plugin:window|title'),
    size: [window.innerWidth, window.innerHeight],
    resize: await call('plugin:window|set_size', { width: 10, height: 10 }),
  };`;

// Six programs start one after the other: the suite as a whole may take longer than one test.
describe('the zt_picker window', { timeout: 10 * 60 * 1000 }, () => {
  const modes = [
    { name: 'picker', args: ['--workbook', '/w/Книга.xlsm'], mode: 'picker', title: 'Выбор материала', size: [1100, 750] },
    { name: 'people', args: ['--mode', 'people'], mode: 'people', title: 'Выбор представителей', size: [1100, 750] },
    { name: 'act', args: ['--mode', 'act'], mode: 'act', title: 'Генерация акта', size: [380, 170] },
    { name: 'collector', args: [], mode: 'collector', title: 'Зентаро', size: [720, 560] },
  ];
  for (const m of modes) {
    it(`opens the ${m.name} window on the embedded page`, async () => {
      const picker = await startPicker({ args: m.args });
      try {
        const { driver } = picker;
        await waitFor(async () => (await driver.getCurrentUrl()).startsWith('app://localhost/'), 'the page');
        const seen = await inPage(driver, askShell);
        assert.equal(seen.url, 'app://localhost/index.html');
        assert.deepEqual(seen.mode, { v: m.mode });
        assert.deepEqual(seen.title, { v: m.title });
        assert.deepEqual(seen.size, m.size);
        // The window's size and place are the program's: the page may not change them.
        assert.match(seen.resize.e, /^window\.set_size not allowed/);
        await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
        const file = await screenshot(`picker-${m.name}.png`);
        assert.ok(fs.statSync(file).size > 1000);
      } finally {
        await picker.stop();
      }
    });
  }

  it('answers load_data from the launch files once', async () => {
    const tmp = tempDir('picker-launch');
    const data = path.join(tmp, 'zt-picker');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'ctx.tab'), 'materials\tАкт\tD5\t1\r\n');
    fs.writeFileSync(path.join(data, 'catalog_materials.tab'), 'id\tname\tvolume\r\nM-1\tБетон\t10\r\n');
    // In collector mode the page itself does not load the context, so the test's calls are the only ones.
    const picker = await startPicker({
      tmp, args: ['--mode', 'collector', '--workbook', path.join(tmp, 'book.xlsm'), '--work-title', 'Плита'],
    });
    try {
      const { driver } = picker;
      const loaded = await inPage(driver, `
        const first = await window.__quobel.invoke('load_data', {});
        const again = await window.__quobel.invoke('load_data', {}).then(() => 'loaded twice', (e) => e.message);
        return { title: first.workTitle, remain: first.tabs.materials.items[0].remain, again };`);
      assert.deepEqual(loaded, {
        title: 'Плита',
        remain: '10',
        again: 'ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file or directory (os error 2).',
      });
      assert.deepEqual(fs.readdirSync(data), []);
    } finally {
      await picker.stop();
    }
  });
  it('opens the picker window with its saved size and shows it even when it was saved hidden', async () => {
    const configHome = tempDir('picker-config');
    const folder = path.join(configHome, 'ru.veltrana.picker');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, '.window-state.json'), JSON.stringify({
      main: { width: 1180, height: 700, x: 40, y: 30, maximized: false, visible: false, decorated: true, fullscreen: false },
    }));
    const picker = await startPicker({ configHome, args: ['--workbook', '/w/b.xlsm'] });
    try {
      const { driver } = picker;
      await waitFor(async () => (await driver.getCurrentUrl()).startsWith('app://localhost/'), 'the page');
      const seen = await waitFor(async () => {
        const s = await inPage(driver, 'return { visible: document.visibilityState, size: [window.innerWidth, window.innerHeight] };');
        return s.visible === 'visible' ? s : null;
      }, 'the window to be shown');
      assert.deepEqual(seen.size, [1180, 700]);
    } finally {
      await picker.stop();
    }
  });
});
