import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { startPicker } from '../lib/picker.js';

describe('the PDF collector page in the zt_picker window', () => {
  it('builds the folder it was started with and shows the result', async () => {
    const folder = tempDir('collector-folder');
    for (const [name, colour] of [['1 лист.png', 'red'], ['2 лист.png', 'blue']]) {
      const made = spawnSync('convert', ['-size', '120x160', `xc:${colour}`, path.join(folder, name)]);
      assert.equal(made.status, 0);
    }
    const output = path.join(tempDir('collector-out'), 'Сборка.pdf');
    const picker = await startPicker({ args: ['--mode', 'collector', '--folder', folder, '--output', output] });
    try {
      const { driver } = picker;
      const line = await waitFor(async () => {
        const found = await driver.findElements(By.css('.collector__result-text, .collector__error'));
        return found.length ? found[0].getText() : null;
      }, 'the build to end', 60000);
      assert.equal(line, 'Готово: Сборка.pdf — 2 страницы');
      assert.ok(fs.existsSync(output));
      await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      await screenshot('picker-collector-result.png');
    } finally {
      await picker.stop();
    }
  });
});
