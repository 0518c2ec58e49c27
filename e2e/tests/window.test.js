import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';

describe('the quobel window', () => {
  let app;
  let opener;

  before(async () => {
    opener = recordingOpener(tempDir('opener'));
    app = await startApp({ env: { QUOBEL_OPENER: opener.script } });
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('opens on the embedded page', async () => {
    const { driver } = app;
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await driver.getTitle(), 'Зентаро Скан — распознавание документов');
    // The front end's bundle ran: the facade exists and the start-up page is mounted.
    const state = await inPage(driver, `
      const icon = await fetch('/favicon.png');
      return { api: typeof window.api.listSections, methods: Object.keys(window.api).length,
               heading: document.querySelector('#root h1')?.textContent,
               icon: [icon.status, icon.headers.get('content-type')] };`);
    assert.deepEqual(state, { api: 'function', methods: 57, heading: 'Зентаро Скан', icon: [200, 'image/png'] });
    await waitFor(async () => (await driver.findElements(By.css('.app-project, .app-error-line'))).length > 0,
      'the start-up to finish');
    const file = screenshot('quobel-window.png');
    assert.ok(fs.statSync(file).size > 1000);
  });

  it('reaches the real commands through window.api', async () => {
    const { driver, projectDir } = app;
    const result = await inPage(driver, `
      const dir = await window.api.getAppDir();
      const root = await window.api.initProject(dir);
      const sections = await window.api.listSections();
      return { dir, root, sections };`);
    assert.equal(fs.realpathSync(result.dir), fs.realpathSync(projectDir));
    assert.equal(result.root, result.dir);
    const [viaDriver] = driverCall(tempDir('driver-project'), [{ cmd: 'list_sections', args: {} }]);
    assert.equal(viaDriver.ok, true);
    assert.deepEqual(result.sections, viaDriver.value);
    assert.equal(result.sections.length, 4);
  });

  it('passes a refused command\'s message unchanged', async () => {
    const refused = await inPage(app.driver, 'return await window.api.listGroups();');
    const [viaDriver] = driverCall(tempDir('driver-project'), [{ cmd: 'list_groups', args: {} }]);
    assert.equal(viaDriver.ok, false);
    assert.deepEqual(refused, { error: viaDriver.error, isError: true });
  });

  it('delivers an event to a listener', async () => {
    const got = await inPage(app.driver, `
      const heard = new Promise((resolve) => window.__quobel.listen('e2e-ping', (e) => resolve(e.payload)));
      await window.__quobel.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1, text: 'проверка' } });
      return await heard;`);
    assert.deepEqual(got, { n: 1, text: 'проверка' });
  });

  it('hands an https "_blank" link to the system opener and stays on the page', async () => {
    const { driver } = app;
    await inPage(driver, `
      const a = document.createElement('a');
      a.id = 'e2e-link'; a.href = 'https://example.org/account?x=1'; a.target = '_blank';
      a.textContent = 'Личный кабинет';
      document.body.appendChild(a);`);
    await driver.findElement(By.id('e2e-link')).click();
    const opened = await waitFor(() => fs.existsSync(opener.record) && fs.readFileSync(opener.record, 'utf8'), 'the opener');
    assert.equal(opened, 'https://example.org/account?x=1\n');
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.ok(await driver.findElement(By.id('e2e-link')));
  });
});

describe('local storage', () => {
  it('survives a restart', async () => {
    const projectDir = tempDir('project');
    const dataHome = tempDir('data');
    const first = await startApp({ projectDir, dataHome });
    try {
      await inPage(first.driver, "localStorage.setItem('wf.col3', '37.5');");
    } finally {
      await first.stop();
    }
    const second = await startApp({ projectDir, dataHome });
    try {
      assert.equal(await inPage(second.driver, "return localStorage.getItem('wf.col3');"), '37.5');
    } finally {
      await second.stop();
    }
  });
});
