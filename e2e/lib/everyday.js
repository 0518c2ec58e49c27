// What the everyday window tests share: a small project made through the driver and the waits
// for the workspace to start and to settle.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, startApp, tempDir, waitFor } from './app.js';

// A 1 × 1 PNG: imports need a real picture.
export const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

export function answers(lines) {
  const replies = lines.filter((l) => 'ok' in l);
  for (const r of replies) assert.equal(r.ok, true, r.error);
  return replies.map((r) => r.value);
}

export async function started(driver) {
  await waitFor(async () => (await driver.findElements(By.css('.wf-section-tab, .wf-error'))).length > 0, 'the workspace');
}

// The window started on a project and laid out at 1280 × 800, where the everyday tests look.
export async function startAt1280(options) {
  const app = await startApp(options);
  await started(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await waitFor(async () => (await inPage(app.driver, 'return window.innerWidth;')) === 1280, 'a 1280 px window');
  return app;
}

export async function settle(driver) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
}

// A project with one picture in a supply of the materials section, recognised but not verified.
export function prepareProject() {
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

// The window on a fresh project of one card, at a size where every column shows, with the card drawn.
export async function startWithOneCard() {
  const project = prepareProject();
  const app = await startApp({ projectDir: project.projectDir });
  try {
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === 1, 'the card');
  } catch (e) {
    await app.stop();
    throw e;
  }
  return { project, app };
}

export const stored = (projectDir, cmd, args) => answers(driverCall(projectDir, [{ cmd, args }]))[0];

// The text of every element the selector finds, in document order.
export async function texts(driver, css) {
  return inPage(driver, `return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
}

// The section, group and document the workspace shows, as its frame tells them.
export async function shellData(driver) {
  return inPage(driver, `const d = document.querySelector('.wf-shell')?.dataset ?? {};
    return { section: d.section, group: d.group, document: d.document };`);
}
