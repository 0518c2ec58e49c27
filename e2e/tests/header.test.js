import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, prepareProject, settle, started, stored } from '../lib/everyday.js';

describe('the header', () => {
  let app;
  before(async () => {
    app = await startApp();
    await started(app.driver);
  });
  after(async () => {
    if (app) await app.stop();
  });

  for (const width of [900, 1000, 1100, 1400]) {
    it(`shows every control whole and reachable at ${width} px`, async () => {
      const { driver } = app;
      await driver.manage().window().setRect({ width, height: 800 });
      await waitFor(async () => (await inPage(driver, 'return window.innerWidth;')) === width, `a window ${width} px wide`);
      await settle(driver);
      const controls = await inPage(driver, `
        const header = document.querySelector('.wf-header');
        const found = [...header.querySelectorAll('.wf-section-tab, .wf-search input, .wf-path-chip, button')]
          .filter((el) => !el.closest('.wf-search-dropdown'));
        return found.map((el) => {
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { name: el.getAttribute('aria-label') || el.textContent || el.className, left: r.left, right: r.right,
                   width: r.width, reachable: !!hit && (hit === el || el.contains(hit)) };
        });`);
      assert.ok(controls.length >= 8, JSON.stringify(controls));
      for (const c of controls) {
        assert.ok(c.left >= 0 && c.right <= width && c.width > 0, `${c.name} is cut off at ${width} px: ${JSON.stringify(c)}`);
        assert.ok(c.reachable, `${c.name} cannot be clicked at ${width} px`);
      }
      const add = await driver.findElement(By.css('.wf-add-button'));
      // Short of room the button keeps only its icon, named by its label and tooltip.
      const iconOnly = width > 820 && width <= 1040;
      assert.equal(await add.getAttribute('aria-label'), iconOnly ? 'Добавить документы' : null);
      await screenshot(`header-${width}.png`);
    });
  }

  it('tells at 1100 px that the preview is not shown, and lets the document column fill the row', async () => {
    const { driver } = app;
    await driver.manage().window().setRect({ width: 1100, height: 800 });
    await waitFor(async () => (await inPage(driver, 'return window.innerWidth;')) === 1100, 'a narrow window');
    const state = await inPage(driver, `
      const toggle = document.querySelector('.wf-header [aria-pressed]');
      const pane = document.querySelector('.wf-pane').getBoundingClientRect();
      const column = document.querySelector('.wf-col--supply').getBoundingClientRect();
      return { pressed: toggle.getAttribute('aria-pressed'), label: toggle.getAttribute('aria-label'),
               filled: Math.abs(pane.width - column.width) <= 2 };`);
    assert.deepEqual(state, { pressed: 'false', label: 'Показать превью', filled: true });
  });
});

