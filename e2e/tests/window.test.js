import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { settle, shellData, started, texts } from '../lib/everyday.js';

const TAB_TEXTS = ['Материалы', 'Схемы', 'Протоколы', 'ПД / РД'];


// One program start on an empty project serves the suites that need nothing more: the workspace's
// frame, the header and the window's own behaviour (each start costs seconds of the test run).
let app;
let opener;
let startSize;
before(async () => {
  opener = recordingOpener(tempDir('opener'));
  app = await startApp({ env: { QUOBEL_OPENER: opener.script } });
  // The size the window opens at, before any suite resizes it.
  startSize = await inPage(app.driver, 'return [window.innerWidth, window.innerHeight];');
  await started(app.driver);
});
after(async () => {
  if (app) await app.stop();
});

describe('the workspace on an empty project', () => {

  it('shows the tabs in their order, an empty sidebar and columns, and no error', async () => {
    const { driver, projectDir } = app;
    assert.equal(await driver.getTitle(), 'Зентаро Скан — распознавание документов');
    assert.deepEqual(await texts(driver, '.wf-section-tab'), TAB_TEXTS);
    assert.deepEqual(await texts(driver, '.wf-section-tab.is-active'), ['Материалы']);
    assert.deepEqual(await texts(driver, '.wf-path-chip'), [path.basename(projectDir)]);
    assert.equal(
      await driver.findElement(By.css('.wf-search input')).getAttribute('placeholder'),
      'Поиск по всем документам…  (Ctrl+F)',
    );
    assert.equal((await driver.findElements(By.css('.wf-error'))).length, 0);
    assert.deepEqual(await shellData(driver), { section: '3_Материалы', group: '', document: '' });
    const layout = await inPage(driver, `
      const box = (css) => document.querySelector(css).getBoundingClientRect();
      return { sidebar: box('.wf-sidebar').width, sidebarChildren: document.querySelector('.wf-sidebar').children.length,
               left: document.querySelector('.wf-col--supply').children.length,
               right: !!document.querySelector('.wf-col--right'), header: box('.wf-header').height };`);
    // The sidebar holds the supply panel, the document column its list, both empty here.
    assert.deepEqual(layout, { sidebar: 264, sidebarChildren: 1, left: 1, right: true, header: 46 });
    assert.deepEqual(await texts(driver, '.wf-sidebar .catalog-empty-title'), ['Перетащите сюда документ, чтобы начать']);
    assert.deepEqual(await texts(driver, '.wf-col--supply .catalog-empty-title'), ['Нет документов']);
    assert.deepEqual(await texts(driver, '.wf-col--right .catalog-empty-title'), ['Нет превью']);
  });

  it('writes the three widths to local storage, the preview raised to its smallest width', async () => {
    const stored = await inPage(app.driver, `
      const pane = document.querySelector('.wf-pane');
      const preview = document.querySelector('.wf-col--right').getBoundingClientRect().width;
      return { col3: localStorage.getItem('wf.col3'), col1x: localStorage.getItem('wf.col1x'),
               sidebar: localStorage.getItem('wf.sidebar'), tracks: pane.style.gridTemplateColumns, preview };`);
    assert.equal(stored.col1x, '42');
    assert.equal(stored.sidebar, '264');
    // The default 22 % of this main area is narrower than 360 px, so the preview's share was raised.
    assert.match(stored.col3, /^\d+(\.\d)?$/);
    assert.ok(Number(stored.col3) > 22, stored.col3);
    assert.equal(stored.tracks, `1fr 1px ${stored.col3}%`);
    assert.ok(stored.preview >= 359, String(stored.preview));
  });

  it('looks as designed', async () => {
    await settle(app.driver);
    const file = await screenshot('workspace-empty.png');
    assert.ok(fs.statSync(file).size > 1000);
    // The stylesheet is in force: the page has a background of its own, the active tab and the
    // main button stand out from what is around them, and the columns are rounded cards.
    const looks = await inPage(app.driver, `
      const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      const page = css('body', 'backgroundColor');
      return { pageBackground: page !== 'rgba(0, 0, 0, 0)',
               activeTabStandsOut: css('.wf-section-tab.is-active', 'color') !== css('.wf-section-tab:not(.is-active)', 'color'),
               mainButtonFilled: ![page, 'rgba(0, 0, 0, 0)'].includes(css('.ui-btn--primary', 'backgroundColor')),
               roundedColumns: parseFloat(css('.wf-col', 'borderTopLeftRadius')) > 0 };`);
    assert.deepEqual(looks, { pageBackground: true, activeTabStandsOut: true, mainButtonFilled: true, roundedColumns: true });
  });

  it('shows the whole project path in a tip that waits 300 ms and flips below at the top edge', async () => {
    const { driver, projectDir } = app;
    await inPage(driver, `window.__tip = {};
      document.querySelector('.wf-path-chip').addEventListener('pointermove', () => { window.__tip.moved ??= performance.now(); });
      new MutationObserver(() => { if (document.querySelector('.ui-tooltip')) window.__tip.shown ??= performance.now(); })
        .observe(document.body, { childList: true, subtree: true });`);
    await driver.actions().move({ origin: await driver.findElement(By.css('.wf-path-chip')) }).perform();
    await waitFor(() => inPage(driver, "return !!document.querySelector('.ui-tooltip');"), 'the tip');
    const tip = await inPage(driver, `
      const tip = document.querySelector('.ui-tooltip');
      return { text: tip.firstChild.textContent, below: tip.getBoundingClientRect().top >= document.querySelector('.wf-path-chip').getBoundingClientRect().bottom,
               waited: window.__tip.shown - window.__tip.moved };`);
    assert.equal(tip.text, projectDir);
    assert.equal(tip.below, true);
    assert.ok(tip.waited >= 290, `opened after ${tip.waited} ms`);
    // Away from the chip and its tip: the tip closes on the next move outside them.
    await driver.actions().move({ x: 700, y: 400 }).perform();
    await waitFor(async () => {
      await driver.actions().move({ x: 700, y: 410 }).move({ x: 700, y: 400 }).perform();
      return !(await inPage(driver, "return !!document.querySelector('.ui-tooltip');"));
    }, 'the tip to close');
  });

  it('never lets the preview splitter make the preview narrower than 360 px', async () => {
    const { driver } = app;
    const splitter = await driver.findElement(By.css('.wf-splitter--right'));
    await driver.actions().move({ origin: splitter }).press().move({ x: 250, y: 0, origin: splitter }).release().perform();
    const after = await inPage(driver, `
      return { stored: localStorage.getItem('wf.col3'),
               preview: document.querySelector('.wf-col--right').getBoundingClientRect().width };`);
    assert.ok(after.preview >= 359 && after.preview < 380, JSON.stringify(after));
    await driver.actions().move({ origin: splitter }).press().move({ x: -150, y: 0, origin: splitter }).release().perform();
    // The width is stored once the page has rendered the move.
    await waitFor(
      async () => Number(await inPage(driver, "return localStorage.getItem('wf.col3');")) > Number(after.stored),
      `a wider preview than ${after.stored} %`,
    );
  });

  // The window cannot be made narrower than 900 px, so only the first breakpoints can be seen.
  it('hides the preview in a narrow window', async () => {
    const { driver } = app;
    const shown = () =>
      inPage(driver, `const visible = (css) => getComputedStyle(document.querySelector(css)).display !== 'none';
        return { preview: visible('.wf-col--right'), sidebar: visible('.wf-sidebar'), width: window.innerWidth };`);
    try {
      await driver.manage().window().setRect({ width: 1000, height: 800 });
      await waitFor(async () => (await shown()).width === 1000, 'a 1000 px window');
      assert.deepEqual(await shown(), { preview: false, sidebar: true, width: 1000 });
      // 200 px at most; the search gives way first when the header is short of room.
      const search = parseFloat(await inPage(driver, "return getComputedStyle(document.querySelector('.wf-search')).width;"));
      assert.ok(search >= 120 && search <= 200, String(search));
    } finally {
      await driver.manage().window().setRect({ width: 1280, height: 800 });
    }
    await waitFor(async () => (await shown()).preview, 'the preview back');
  });

  // Narrower than the window may be: the page's own markup and stylesheet in a frame of that width.
  it('lays the frame out by the width at each breakpoint', async () => {
    const looks = await inPage(app.driver, `
      const frame = document.createElement('iframe');
      frame.style.cssText = 'position: fixed; left: 0; top: 0; height: 700px; border: 0; visibility: hidden';
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      const css = document.querySelector('link[rel=stylesheet]').href;
      doc.open();
      doc.write('<!doctype html><html><head><link rel="stylesheet" href="' + css + '"></head><body>' +
        document.getElementById('root').outerHTML + '</body></html>');
      doc.close();
      const link = doc.querySelector('link');
      if (!link.sheet) await new Promise((resolve) => { link.onload = resolve; });
      // The search box's own width comes from the breakpoints; in the header it may give way to
      // keep the other controls whole, how far depends on the fonts of the machine.
      const hold = doc.createElement('style');
      hold.textContent = '.wf-search-shell { flex-shrink: 0 !important; }';
      const searchWidth = () => Math.round(parseFloat(frame.contentWindow.getComputedStyle(doc.querySelector('.wf-search')).width));
      const look = (width) => {
        frame.style.width = width + 'px';
        const style = (el) => frame.contentWindow.getComputedStyle(el);
        const one = (css) => style(doc.querySelector(css));
        doc.head.appendChild(hold);
        const own = searchWidth();
        hold.remove();
        const laidOut = searchWidth();
        return [width, own, laidOut >= Math.min(own, 120) && laidOut <= own, one('.wf-col--right').display,
          [...doc.querySelectorAll('.wf-splitter')].map((e) => style(e).display).join(),
          one('.wf-header').flexWrap, one('.wf-pane').display, one('.wf-col').minHeight, one('.wf-sidebar').display];
      };
      try {
        return [1181, 1180, 1101, 1100, 821, 820, 721, 720].map(look);
      } finally {
        frame.remove();
      }`);
    assert.deepEqual(looks, [
      // width, search box's own width (28 % of the width, at most 340), the search in the header
      // between 120 px and that width, preview, splitters, header, columns, column height, sidebar
      [1181, 331, true, 'flex', 'block,block', 'nowrap', 'grid', '0px', 'flex'],
      [1180, 200, true, 'flex', 'block,block', 'nowrap', 'grid', '0px', 'flex'],
      [1101, 200, true, 'flex', 'block,block', 'nowrap', 'grid', '0px', 'flex'],
      [1100, 200, true, 'none', 'block,none', 'nowrap', 'grid', '0px', 'flex'],
      [821, 200, true, 'none', 'block,none', 'nowrap', 'grid', '0px', 'flex'],
      // From here the search has a line of its own.
      [820, 796, true, 'none', 'none,none', 'wrap', 'flex', '260px', 'flex'],
      [721, 697, true, 'none', 'none,none', 'wrap', 'flex', '260px', 'flex'],
      [720, 696, true, 'none', 'none,none', 'wrap', 'flex', '260px', 'none'],
    ]);
  });

  it('keeps a dragged sidebar width across a reload', async () => {
    const { driver } = app;
    const splitter = await driver.findElement(By.css('.wf-body > .wf-splitter'));
    await driver.actions().move({ origin: splitter }).press().move({ x: -200, y: 0, origin: splitter }).release().perform();
    await waitFor(async () => (await inPage(driver, "return localStorage.getItem('wf.sidebar');")) === '200', 'the narrowest sidebar');
    await driver.navigate().refresh();
    await started(driver);
    assert.equal(await inPage(driver, "return document.querySelector('.wf-sidebar').getBoundingClientRect().width;"), 200);
  });
});

describe('the header', () => {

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
      // Every control is looked at, so one cut off does not hide another.
      const faults = [];
      for (const c of controls) {
        if (!(c.left >= 0 && c.right <= width && c.width > 0)) faults.push(`${c.name} is cut off at ${width} px: ${JSON.stringify(c)}`);
        if (!c.reachable) faults.push(`${c.name} cannot be clicked at ${width} px`);
      }
      assert.deepEqual(faults, []);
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

describe('the quobel window', () => {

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
               icon: [icon.status, icon.headers.get('content-type')] };`);
    // One method per command, and the preview of a file.
    assert.deepEqual(state, {
      api: 'function', methods: 59, workspace: true, icon: [200, 'image/png'],
    });
    assert.deepEqual(startSize, [1280, 800]);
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
