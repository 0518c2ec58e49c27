import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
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
    // The front end's bundle ran: the facade exists and the start-up page is mounted. Its first
    // render may yield to the start-up's answers, so the shell is waited for, not looked for at once.
    await waitFor(async () => (await driver.findElements(By.css('#root .wf-shell'))).length > 0,
      'the workspace to be mounted');
    const state = await inPage(driver, `
      const icon = await fetch('/favicon.png');
      return { api: typeof window.api.listSections, methods: Object.keys(window.api).length,
               workspace: !!document.querySelector('#root .wf-shell'),
               size: [window.innerWidth, window.innerHeight],
               icon: [icon.status, icon.headers.get('content-type')] };`);
    // One method per command, and the preview of a file.
    assert.deepEqual(state, {
      api: 'function', methods: 59, workspace: true, size: [1280, 800], icon: [200, 'image/png'],
    });
    await waitFor(async () => (await driver.findElements(By.css('.wf-section-tab, .wf-error'))).length > 0,
      'the start-up to finish');
    // Two frames drawn; the screenshot itself waits until they are on screen.
    await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    const file = await screenshot('quobel-window.png');
    assert.ok(fs.statSync(file).size > 1000);
  });

  it('reaches the real commands through window.api', async () => {
    const { driver, projectDir } = app;
    const result = await inPage(driver, `
      const dir = await window.api.getAppDir();
      const root = await window.api.initProject(dir);
      const sections = await window.api.listSections();
      return { dir, root, sections };`);
    assert.equal(result.error, undefined, `a command was refused: ${result.error}`);
    assert.equal(fs.realpathSync(result.dir), fs.realpathSync(projectDir));
    assert.equal(result.root, result.dir);
    // init_project laid out the project folder.
    assert.ok(fs.existsSync(path.join(projectDir, 'database')));
    const [viaDriver] = driverCall(tempDir('driver-project'), [{ cmd: 'list_sections', args: {} }]);
    assert.equal(viaDriver.ok, true);
    assert.deepEqual(result.sections, viaDriver.value);
    assert.deepEqual(result.sections.map((s) => s.name), ['Схемы', 'Протоколы', 'Материалы', 'Рабочая документация']);
    // The workspace shows them as tabs, materials first.
    const shown = await waitFor(async () => {
      const items = await driver.findElements(By.css('.wf-section-tab'));
      return items.length === 4 && Promise.all(items.map((tab) => tab.getText()));
    }, 'the sections on the page');
    assert.deepEqual(shown, ['Материалы', 'Схемы', 'Протоколы', 'ПД / РД']);
  });

  it('passes a refused command\'s message unchanged', async () => {
    const refused = await inPage(app.driver, 'return await window.api.listGroups();');
    const [viaDriver] = driverCall(tempDir('driver-project'), [{ cmd: 'list_groups', args: {} }]);
    assert.equal(viaDriver.ok, false);
    assert.deepEqual(refused, { error: viaDriver.error, isError: true });
  });

  it('leaves alert and confirm to WebDriver under automation', async () => {
    const { driver } = app;
    await driver.executeScript("setTimeout(() => { window.__answer = window.confirm('Удалить документ?'); }, 0);");
    const question = await waitFor(async () => {
      try {
        return await driver.switchTo().alert();
      } catch {
        return null;
      }
    }, 'the confirm dialog');
    assert.equal(await question.getText(), 'Удалить документ?');
    await question.accept();
    assert.equal(await driver.executeScript('return window.__answer;'), true);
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

  it('turns files dropped from the desktop into drag events and never opens them', async () => {
    const { driver } = app;
    await inPage(driver, `
      window.__drops = [];
      for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
        window.__quobel.listen(name, (e) => window.__drops.push([e.event, e.payload]));`);
    const dir = tempDir('drop');
    const files = [path.join(dir, 'Скан 1.pdf'), path.join(dir, 'photo.JPG')];
    for (const f of files) fs.writeFileSync(f, 'x');

    const source = spawn(process.env.QUOBEL_DRAG_SOURCE_BIN, ['1290', '860', ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve, reject) => {
        source.stdout.on('data', (d) => String(d).includes('ready') && resolve());
        source.once('exit', (code) => reject(new Error(`drag source exited with ${code}`)));
      });
      const xdo = (...args) => assert.equal(spawnSync('xdotool', args).status, 0, `xdotool ${args.join(' ')}`);
      xdo('mousemove', '1340', '910');
      xdo('mousedown', '1');
      for (const [x, y] of [[1320, 890], [1200, 800], [1000, 650], [800, 500], [650, 410], [640, 400]]) {
        xdo('mousemove', String(x), String(y));
        await new Promise((r) => setTimeout(r, 60));
      }
      // Released only once the window has seen the pointer at its last place: the drop takes
      // its position from there.
      await waitFor(async () => {
        const got = await inPage(driver, 'return window.__drops;');
        return got.some(([name, p]) => name === 'drag-over' && Math.abs(p.position.x - 640) <= 2 && Math.abs(p.position.y - 400) <= 2);
      }, 'the pointer over the window at its last place');
      xdo('mouseup', '1');
      const drops = await waitFor(async () => {
        const got = await inPage(driver, 'return window.__drops;');
        return got.some(([name]) => name === 'drag-drop') && got;
      }, 'the drop event');
      const names = drops.map(([name]) => name);
      assert.equal(names[0], 'drag-enter');
      assert.ok(names.includes('drag-over'));
      assert.equal(names.at(-1), 'drag-drop', 'no leave after the drop');
      assert.deepEqual(drops[0][1].paths, files);
      const drop = drops.at(-1)[1];
      assert.deepEqual(drop.paths, files);
      assert.ok(Math.abs(drop.position.x - 640) <= 2 && Math.abs(drop.position.y - 400) <= 2, JSON.stringify(drop.position));
      assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    } finally {
      source.kill();
    }
  });

  it('keeps its smallest size and does not zoom the page', async () => {
    const { driver } = app;
    const size = () => inPage(driver, 'return [window.innerWidth, window.innerHeight];');
    try {
      await driver.manage().window().setRect({ width: 600, height: 400 });
      await waitFor(async () => (await size())[0] < 1280, 'the window to shrink');
      assert.deepEqual(await size(), [900, 600]);
    } finally {
      await driver.manage().window().setRect({ width: 1280, height: 800 });
    }
    await waitFor(async () => (await size())[0] === 1280, 'the window back at 1280 px');

    // Ctrl with plus, minus and the wheel reach the page but leave its scale alone.
    await inPage(driver, `window.__ctrlWheels = 0;
      window.addEventListener('wheel', (e) => { if (e.ctrlKey) window.__ctrlWheels += 1; });`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('=').sendKeys('+').sendKeys('-').keyUp(Key.CONTROL).perform();
    const xdo = (...args) => assert.equal(spawnSync('xdotool', args).status, 0, `xdotool ${args.join(' ')}`);
    xdo('mousemove', '600', '400');
    xdo('keydown', 'ctrl');
    try {
      for (const button of ['4', '4', '5', '4']) xdo('click', button);
    } finally {
      xdo('keyup', 'ctrl');
    }
    await waitFor(async () => (await inPage(driver, 'return window.__ctrlWheels;')) >= 4, 'the wheel turns in the page');
    assert.deepEqual(await size(), [1280, 800]);
  });
});

describe('start-up', () => {
  it('stops with the fatal text and status 101 when there is no display', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(process.env.QUOBEL_BIN, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101);
    assert.match(r.stderr, /^error while running vantre application: /m);
  });
});

describe('local storage', () => {
  it('survives a restart', async () => {
    const projectDir = tempDir('project');
    const dataHome = tempDir('data');
    const first = await startApp({ projectDir, dataHome });
    try {
      // A key of its own: the workspace rewrites its layout keys as it lays itself out.
      await inPage(first.driver, "localStorage.setItem('e2e.marker', 'сохранено');");
    } finally {
      await first.stop();
    }
    const second = await startApp({ projectDir, dataHome });
    try {
      assert.equal(await inPage(second.driver, "return localStorage.getItem('e2e.marker');"), 'сохранено');
    } finally {
      await second.stop();
    }
  });
});
