import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';

// A 1 × 1 PNG: imports need a real picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

function answers(lines) {
  const replies = lines.filter((l) => 'ok' in l);
  for (const r of replies) assert.equal(r.ok, true, r.error);
  return replies.map((r) => r.value);
}

async function started(driver) {
  await waitFor(async () => (await driver.findElements(By.css('.wf-section-tab, .wf-error'))).length > 0, 'the workspace');
}

async function settle(driver) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
}

// A project with one picture in a supply of the materials section, recognised but not verified.
function prepareProject() {
  const projectDir = tempDir('everyday-project');
  const files = tempDir('everyday-files');
  const picture = path.join(files, 'Паспорт арматура.png');
  fs.writeFileSync(picture, PNG);
  const [[doc]] = answers(
    driverCall(projectDir, [
      { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [picture], intent: 'one_group' } },
    ]),
  );
  answers(driverCall(projectDir, [{ cmd: 'update_document_fields', args: { doc: { ...doc, status: 'recognized' } } }]));
  return { projectDir, doc };
}

const stored = (projectDir, cmd, args) => answers(driverCall(projectDir, [{ cmd, args }]))[0];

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
