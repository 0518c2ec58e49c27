import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';

const TAB_TEXTS = ['Материалы', 'Схемы', 'Протоколы', 'ПД / РД'];

async function texts(driver, css) {
  return inPage(driver, `return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
}

async function shellData(driver) {
  return inPage(driver, `const d = document.querySelector('.wf-shell')?.dataset ?? {};
    return { section: d.section, group: d.group, document: d.document };`);
}

async function startedWorkspace(driver) {
  await waitFor(async () => (await driver.findElements(By.css('.wf-section-tab, .wf-error'))).length > 0, 'the workspace');
}

// Two frames drawn before a screenshot; the screenshot itself waits until they are on screen.
async function settle(driver) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
}

describe('the workspace on an empty project', () => {
  let app;
  before(async () => {
    app = await startApp();
    await startedWorkspace(app.driver);
  });
  after(async () => {
    if (app) await app.stop();
  });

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
    const colours = await inPage(app.driver, `
      const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      return { body: css('body', 'backgroundColor'), tab: css('.wf-section-tab.is-active', 'color'),
               col: css('.wf-col', 'borderTopLeftRadius'), add: css('.ui-btn--primary', 'backgroundColor') };`);
    assert.deepEqual(colours, {
      body: 'rgb(245, 247, 250)',
      tab: 'rgb(30, 104, 245)',
      col: '14px',
      add: 'rgb(30, 104, 245)',
    });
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
    await startedWorkspace(driver);
    assert.equal(await inPage(driver, "return document.querySelector('.wf-sidebar').getBoundingClientRect().width;"), 200);
  });
});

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
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

function answers(lines) {
  const replies = lines.filter((l) => 'ok' in l);
  for (const r of replies) assert.equal(r.ok, true, r.error);
  return replies.map((r) => r.value);
}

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
    await startedWorkspace(app.driver);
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
