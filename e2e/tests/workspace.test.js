import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, settle, shellData, started, texts } from '../lib/everyday.js';

describe('a project that cannot be opened', () => {
  it('shows the failure on the error line with the command\'s own text', async () => {
    const projectDir = tempDir('broken-project');
    fs.writeFileSync(path.join(projectDir, 'database'), 'not a folder');
    // The same folder through the command driver gives the text the window must show.
    const r = spawnSync(process.env.QUOBEL_DRIVER_BIN, [], {
      input: JSON.stringify({ cmd: 'init_project', args: { rootPath: projectDir } }) + '\n',
      encoding: 'utf8',
    });
    const answer = JSON.parse(r.stdout.trim());
    assert.equal(answer.ok, false);
    const app = await startApp({ projectDir });
    try {
      const { driver } = app;
      const line = await waitFor(async () => {
        const found = await driver.findElements(By.css('.wf-error[role="alert"]'));
        return found.length > 0 && found[0].getText();
      }, 'the error line');
      assert.equal(line, `Не удалось открыть проект: ${answer.error}`);
      assert.deepEqual(await texts(driver, '.wf-path-chip'), ['Папка проекта не выбрана']);
      assert.equal((await driver.findElements(By.css('.wf-section-tab'))).length, 0);
      await settle(driver);
      await screenshot('workspace-broken-project.png');
      await driver.findElement(By.css('.wf-error button[aria-label="Закрыть"]')).click();
      assert.equal((await driver.findElements(By.css('.wf-error'))).length, 0);
    } finally {
      await app.stop();
    }
  });
});

// A 1 × 1 PNG: imports need a real picture.
// A project with a certificate in the materials and a test report in the protocols.
function prepareSearchProject() {
  const projectDir = tempDir('search-project');
  const files = tempDir('search-files');
  const certificate = path.join(files, 'Сертификат арматура.png');
  const report = path.join(files, 'Протокол испытаний бетона.png');
  fs.writeFileSync(certificate, PNG);
  fs.writeFileSync(report, PNG);
  const [[docA], [docB]] = answers(
    driverCall(projectDir, [
      { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [certificate], intent: 'one_group' } },
      { cmd: 'import_files', args: { sectionId: '2_Протоколы', filePaths: [report], intent: 'one_group' } },
    ]),
  );
  const edited = { ...docA, doc_type: 'Сертификат качества', doc_number: '17', material_name: 'Арматура А500С' };
  answers(driverCall(projectDir, [{ cmd: 'update_document_fields', args: { doc: edited } }]));
  return { projectDir, docA, docB };
}

describe('search', () => {
  let app;
  let project;
  before(async () => {
    project = prepareSearchProject();
    app = await startApp({ projectDir: project.projectDir });
    await started(app.driver);
    // Count the search requests on their way to the native side.
    await inPage(app.driver, `
      window.__searches = [];
      const handler = window.webkit.messageHandlers.quobel;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        if (message[0] === 'search_documents') window.__searches.push(JSON.parse(message[1]).query);
        return post(message);
      };`);
  });
  after(async () => {
    if (app) await app.stop();
  });

  const dropdown = () => inPage(app.driver, "return document.querySelector('.wf-search-dropdown')?.textContent ?? null;");
  const searches = () => inPage(app.driver, 'return window.__searches;');
  const input = () => app.driver.findElement(By.css('.wf-search input'));

  // How many requests a run of typing makes (the debounce) is the front end's unit tests' concern;
  // here the real window asks the real command and shows its hit.
  it('asks for at least two characters, then shows the hit of the typed query', async () => {
    await (await input()).sendKeys('а');
    assert.equal(await dropdown(), 'Введите минимум 2 символа');
    await (await input()).sendKeys('рм ');
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-search-result'))).length === 1, 'one hit');
    assert.equal((await searches()).at(-1), 'арм');
  });

  it('marks the query in the hit, keeping the letters of the text', async () => {
    const lines = await inPage(app.driver, `
      return [...document.querySelectorAll('.wf-search-result__main > span')].map((l) => [l.className, l.innerHTML]);`);
    assert.deepEqual(lines, [
      ['wf-search-result__supply', 'Сертификат <mark class="wf-search-hl">арм</mark>атура'],
      ['wf-search-result__headline', 'Сертификат качества'],
      ['wf-search-result__subline', '№ 17 · <mark class="wf-search-hl">Арм</mark>атура А500С'],
    ]);
    await settle(app.driver);
    await screenshot('workspace-search.png');
  });

  it('goes to the section, group and document of a chosen hit', async () => {
    const { driver } = app;
    await (await input()).sendKeys(Key.ESCAPE);
    assert.equal(await dropdown(), null);
    await (await input()).sendKeys('бетон');
    await waitFor(async () => (await texts(driver, '.wf-search-result__supply')).join() === 'Протокол испытаний бетона', 'the report');
    await driver.findElement(By.css('.wf-search-result')).click();
    await waitFor(async () => (await shellData(driver)).document === project.docB.id, 'the chosen document');
    assert.deepEqual(await shellData(driver), {
      section: '2_Протоколы',
      group: project.docB.group_id,
      document: project.docB.id,
    });
    assert.deepEqual(await texts(driver, '.wf-section-tab.is-active'), ['Протоколы']);
    assert.equal(await (await input()).getAttribute('value'), '');
    assert.equal(await dropdown(), null);
  });

  it('says when nothing is found, and Ctrl+F brings the search back', async () => {
    const { driver } = app;
    await driver.findElement(By.css('.wf-path-chip')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    assert.equal(await inPage(driver, "return document.activeElement === document.querySelector('.wf-search input');"), true);
    await (await input()).sendKeys('нет такого');
    await waitFor(async () => (await searches()).at(-1) === 'нет такого', 'the request');
    await waitFor(async () => (await dropdown()) === 'Ничего не найдено', 'nothing found');
    await (await input()).sendKeys(Key.ESCAPE);
    assert.equal(await dropdown(), null);
    assert.equal(await (await input()).getAttribute('value'), '');
  });

  it('takes Ctrl+F and the slash key by their place on the keyboard, also in a Russian layout', async () => {
    const { driver } = app;
    const focused = () => inPage(driver, "return document.activeElement === document.querySelector('.wf-search input');");
    // Real key presses from the X server, which now maps the F key to "а" and the slash key to ".".
    const xdo = (...args) => assert.equal(spawnSync('xdotool', args).status, 0, `xdotool ${args.join(' ')}`);
    assert.equal(spawnSync('setxkbmap', ['ru']).status, 0, 'setxkbmap ru');
    try {
      xdo('mousemove', '700', '300');
      await driver.findElement(By.css('.wf-path-chip')).click();
      assert.equal(await focused(), false);
      xdo('key', 'ctrl+Cyrillic_a');
      await waitFor(focused, 'Ctrl with the F key to reach the search');
      assert.equal(await dropdown(), 'Введите минимум 2 символа');

      await driver.findElement(By.css('.wf-path-chip')).click();
      assert.equal(await focused(), false);
      xdo('key', 'period');
      await waitFor(focused, 'the slash key to reach the search');
      assert.equal(await (await input()).getAttribute('value'), '', 'the key is taken, not typed');
    } finally {
      spawnSync('setxkbmap', ['us']);
    }
  });
});
