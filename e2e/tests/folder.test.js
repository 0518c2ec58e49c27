import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, prepareProject, settle, started, stored } from '../lib/everyday.js';

describe('show in folder', () => {
  it('shows a missing file on the error line and hands a present one to the opener', async () => {
    const project = prepareProject();
    const opener = recordingOpener(tempDir('opener'));
    const app = await startApp({ projectDir: project.projectDir, env: { QUOBEL_OPENER: opener.script } });
    try {
      const { driver } = app;
      await started(driver);
      await driver.manage().window().setRect({ width: 1400, height: 900 });
      const show = () => driver.findElement(By.css('.wf-preview-tools button[aria-label="Показать в папке"]'));
      await waitFor(async () => (await show()).isEnabled(), 'the page');
      await (await show()).click();
      await waitFor(() => fs.existsSync(opener.record), 'the opener');
      const page = stored(project.projectDir, 'get_document_pages', { docId: project.doc.id })[0];
      assert.ok(fs.readFileSync(opener.record, 'utf8').includes(path.dirname(page.stored_path)));

      fs.rmSync(page.stored_path);
      const refusal = driverCall(project.projectDir, [{ cmd: 'show_in_folder', args: { path: page.stored_path } }]).find(
        (l) => 'ok' in l,
      );
      assert.equal(refusal.ok, false);
      await (await show()).click();
      const line = await waitFor(async () => {
        const found = await driver.findElements(By.css('.wf-error[role="alert"]'));
        return found.length > 0 && found[0].getText();
      }, 'the error line');
      assert.equal(line, `Не удалось показать в папке: ${refusal.error}`);
    } finally {
      await app.stop();
    }
  });
});
