// The window at the sizes people use, in one program start: the layout check of every control in
// each main state at 1000×700, 1280×800 and 1920×1080, the preview's toolbar, a picture's
// proportions, the turn of a PDF's pages, and the preview over the documents in a narrow window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { settle, started, stored } from '../lib/everyday.js';
import { layoutViolations } from '../lib/layout.js';
import { pdfWithPages } from '../lib/pdf.js';

const SIZES = [
  [1000, 700],
  [1280, 800],
  [1920, 1080],
];

describe('the window at the sizes people use', () => {
  let app;
  let projectDir;
  let pdfDoc;
  let pictureDoc;
  let pdfGroup;
  let otherGroup;
  let inputs;

  const driver = () => app.driver;
  const resize = async (width, height) => {
    await driver().manage().window().setRect({ width, height });
    await waitFor(
      () => inPage(driver(), 'return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];', width, height),
      `a ${width}×${height} window`,
    );
    await settle(driver());
  };
  // The screen (1400×1000) holds the smaller windows whole; a wider one is moved left for its
  // picture, so the screen shows its right part with the preview and the top with the toolbars.
  const shot = async (name, width) => {
    if (width <= 1400) return screenshot(name);
    const title = await driver().getTitle();
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', title], { encoding: 'utf8' });
    const id = found.stdout.trim().split('\n')[0];
    assert.ok(id, `the window «${title}»: ${found.stderr}`);
    const move = (x, y) => assert.equal(spawnSync('xdotool', ['windowmove', '--sync', id, String(x), String(y)]).status, 0);
    move(1400 - width, 0);
    try {
      await settle(driver());
      await settle(driver());
      return await screenshot(name);
    } finally {
      move(0, 0);
    }
  };
  // The layout check, its findings in the failure's text.
  const assertLaid = async (state) => {
    const found = await layoutViolations(driver());
    assert.deepEqual(found, [], `${state}:\n${found.map((v) => JSON.stringify(v)).join('\n')}`);
  };
  const shell = () => inPage(driver(), "const d = document.querySelector('.wf-shell').dataset; return { group: d.group, document: d.document };");
  const chooseGroup = async (id) => {
    await driver().findElement(By.css(`.wf-supply[data-supply-drop-id="${id}"]`)).click();
    await waitFor(async () => (await shell()).group === id, `group ${id}`);
  };
  // The card is found by its document: a group's list replaces the previous group's cards.
  const chooseDocument = async (id) => {
    const css = `[data-doc-drop-id="${id}"] .wf-doc-row`;
    await waitFor(async () => (await driver().findElements(By.css(css))).length === 1, `the card of ${id}`);
    await driver().findElement(By.css(css)).click();
    await waitFor(async () => (await shell()).document === id, `document ${id}`);
  };
  const toolbar = () => inPage(driver(), `
    const tools = document.querySelector('.wf-preview-tools');
    if (!tools) return null;
    const turn = tools.querySelector('button[aria-label="Повернуть на 90°"]');
    return { pages: tools.querySelector('.wf-preview-pages')?.textContent ?? null, turn: turn ? turn.title : null };`);
  const press = async (label) => (await driver().findElement(By.css(`.wf-preview-tools button[aria-label="${label}"]`))).click();
  // The PDF strip: how many pages are drawn, the current one and whether it lies on its side.
  const strip = () => inPage(driver(), `
    const wrap = document.querySelector('.wf-col--right .catalog-preview-image-wrap');
    if (!wrap) return null;
    const canvases = [...wrap.querySelectorAll('canvas')];
    const drawn = (c) => c.style.width !== '' && Math.abs(c.width / devicePixelRatio - parseFloat(c.style.width)) <= 1;
    const active = canvases.find((c) => c.classList.contains('is-active'));
    return { count: canvases.length, drawn: canvases.filter(drawn).length,
             activeWide: active ? parseFloat(active.style.width) > parseFloat(active.style.height) : null };`);

  before(async () => {
    projectDir = tempDir('layout-project');
    const files = tempDir('layout-files');
    const pdf = path.join(files, 'Паспорта качества на арматуру А500С двадцать листов.pdf');
    const picture = path.join(files, 'Накладная 400 на 300.png');
    const other = path.join(files, 'Протокол испытаний.pdf');
    fs.writeFileSync(pdf, pdfWithPages(20));
    fs.writeFileSync(other, pdfWithPages(1));
    const made = spawnSync('convert', ['-size', '400x300', 'gradient:#3060c0-#f0c040', picture], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    app = await startApp({ projectDir });
    await started(app.driver);
    // The files wait for the states that need them; the empty project comes first.
    inputs = { pdf, picture, other };
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('lays out the empty project at every size', async () => {
    for (const [w, h] of SIZES) {
      await resize(w, h);
      await assertLaid(`the empty project at ${w}×${h}`);
      await shot(`layout-empty-${w}.png`, w);
    }
  });

  it('lays out the settings dialog at every size', async () => {
    const settledDialog = () =>
      waitFor(
        () => inPage(driver(), `const box = document.querySelector('.ui-modal');
          const overlay = document.querySelector('.ui-modal-overlay');
          return !!box && [...box.getAnimations(), ...(overlay ? overlay.getAnimations() : [])].every((a) => a.playState !== 'running');`),
        'the settings dialog',
      );
    for (const [w, h] of SIZES) {
      await resize(w, h);
      await driver().findElement(By.css('.wf-settings-button')).click();
      await settledDialog();
      await assertLaid(`the settings dialog at ${w}×${h}`);
      await shot(`layout-settings-${w}.png`, w);
      await driver().actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => !(await inPage(driver(), "return !!document.querySelector('.ui-modal');")), 'the dialog closed');
    }
  });

  it('shows a 20-page PDF with its whole toolbar and name at every size', async () => {
    // Two groups made through the window's own commands, then the page loaded again to show them.
    const imported = await inPage(driver(), `
      const a = await window.api.importFiles('3_Материалы', [arguments[0], arguments[1]], 'one_group');
      const b = await window.api.importFiles('3_Материалы', [arguments[2]], 'one_group');
      return [a, b];`, inputs.pdf, inputs.picture, inputs.other);
    assert.ok(Array.isArray(imported[0]) && imported[0].length === 2, JSON.stringify(imported));
    [pdfDoc, pictureDoc] = imported[0];
    pdfGroup = pdfDoc.group_id;
    otherGroup = imported[1][0].group_id;
    await driver().navigate().refresh();
    await started(driver());
    await waitFor(async () => (await driver().findElements(By.css('.wf-supply'))).length === 2, 'the two groups');

    await resize(1280, 800);
    await chooseGroup(pdfGroup);
    await chooseDocument(pdfDoc.id);
    await waitFor(async () => (await strip())?.drawn >= 1, 'the first page drawn');
    for (const [w, h] of SIZES.slice(1)) {
      await resize(w, h);
      await waitFor(async () => (await toolbar())?.pages === 'Стр. 1 / 20', 'the toolbar');
      await assertLaid(`a 20-page PDF previewed at ${w}×${h}`);
      const name = await inPage(driver(), `const n = document.querySelector('.wf-preview-name');
        const s = getComputedStyle(n);
        return { width: n.getBoundingClientRect().width, ellipsis: s.textOverflow, cut: n.scrollWidth > n.clientWidth };`);
      assert.ok(name.width >= 40, `the file name is ${name.width} px wide at ${w}×${h}`);
      if (name.cut) assert.equal(name.ellipsis, 'ellipsis');
      await shot(`layout-pdf-${w}.png`, w);
    }

    // Every control of the toolbar is pressed where it is: none scrolls the column aside.
    await resize(1280, 800);
    const column = () => inPage(driver(), `const col = document.querySelector('.wf-col--right');
      const k = col.getBoundingClientRect();
      return { scrolled: col.scrollLeft + col.scrollTop + document.querySelector('.wf-preview-tools').scrollLeft,
               outside: [...col.querySelectorAll('.wf-preview-tools button')].filter((b) => {
                 const r = b.getBoundingClientRect(); return r.left < k.left || r.right > k.right; }).map((b) => b.getAttribute('aria-label')) };`);
    const after = [];
    for (const label of ['Увеличить', 'Уменьшить', 'По ширине']) {
      await press(label);
      after.push([label, await column()]);
    }
    assert.deepEqual(after, ['Увеличить', 'Уменьшить', 'По ширине'].map((label) => [label, { scrolled: 0, outside: [] }]));
  });

  it("spreads the group header's fields over its column at every size", async () => {
    await chooseGroup(pdfGroup);
    // The header's fields by rows, each row from its first field's left to its last field's right,
    // against the row of fields itself.
    const rows = () => inPage(driver(), `const meta = document.querySelector('.wf-supply-info__meta');
      const m = meta.getBoundingClientRect();
      const rows = new Map();
      for (const field of meta.children) {
        const r = field.getBoundingClientRect();
        const row = rows.get(Math.round(r.top)) ?? [Infinity, -Infinity];
        rows.set(Math.round(r.top), [Math.min(row[0], r.left), Math.max(row[1], r.right)]);
      }
      return { meta: [Math.round(m.left), Math.round(m.right)], rows: [...rows.values()].map((r) => r.map(Math.round)) };`);
    for (const [w, h] of SIZES) {
      await resize(w, h);
      const found = await rows();
      assert.deepEqual(
        found.rows.filter(([left, right]) => Math.abs(left - found.meta[0]) > 1 || Math.abs(right - found.meta[1]) > 1),
        [],
        `rows that leave the header's width unused at ${w}×${h}: ${JSON.stringify(found)}`,
      );
      await assertLaid(`the group header at ${w}×${h}`);
      await shot(`layout-group-header-${w}.png`, w);
    }
  });

  it('opens the preview over the documents in a narrow window, with its own close', async () => {
    await resize(1000, 700);
    const overlay = () => inPage(driver(), `const col = document.querySelector('.wf-col--right');
      if (!col || getComputedStyle(col).display === 'none') return null;
      const r = col.getBoundingClientRect();
      const docs = document.querySelector('.wf-col--supply').getBoundingClientRect();
      return { over: r.left >= docs.left - 1 && r.right <= docs.right + 1 && r.width >= 300, pages: col.querySelector('.wf-preview-pages')?.textContent };`);
    assert.equal(await overlay(), null, 'the preview waits to be asked for');
    const toggle = await driver().findElement(By.css('.wf-header button[aria-label="Показать превью"]'));
    assert.equal(await toggle.isEnabled(), true);

    // From the card.
    await driver().findElement(By.css(`[data-doc-drop-id="${pdfDoc.id}"] [aria-label="Открыть превью документа"]`)).click();
    await waitFor(async () => (await overlay())?.pages === 'Стр. 1 / 20', 'the preview over the documents');
    assert.equal((await overlay()).over, true);
    await waitFor(async () => (await strip())?.drawn >= 1, 'the page drawn');
    await assertLaid('a 20-page PDF previewed at 1000×700');
    await settle(driver());
    await screenshot('layout-pdf-1000.png');
    await press('Закрыть превью');
    await waitFor(async () => (await overlay()) === null, 'the preview closed');

    // From the header, and closed by the same button.
    await driver().findElement(By.css('.wf-header button[aria-label="Показать превью"]')).click();
    await waitFor(async () => (await overlay())?.pages === 'Стр. 1 / 20', 'the preview from the header');
    await driver().findElement(By.css('.wf-header button[aria-label="Скрыть превью"]')).click();
    await waitFor(async () => (await overlay()) === null, 'the preview hidden from the header');
    await resize(1280, 800);
    await waitFor(async () => (await overlay()) !== null, 'the preview column back in a wide window');
  });

  it('keeps a picture in its proportions', async () => {
    await resize(1280, 800);
    await chooseDocument(pictureDoc.id);
    const img = () => inPage(driver(), `const img = document.querySelector('.wf-col--right .catalog-preview-image');
      if (!img || !img.complete || !img.naturalWidth) return null;
      const r = img.getBoundingClientRect();
      return { width: r.width, height: r.height, natural: [img.naturalWidth, img.naturalHeight] };`);
    const shown = await waitFor(img, 'the picture');
    assert.deepEqual(shown.natural, [400, 300]);
    assert.ok(shown.width >= 300, JSON.stringify(shown));
    assert.ok(Math.abs(shown.height - (shown.width * 3) / 4) <= 2, JSON.stringify(shown));
    await settle(driver());
    await screenshot('layout-picture-1280.png');
  });

  it('turns every page of a PDF alike, and says so, after coming back to its group', async () => {
    await resize(1280, 800);
    await chooseDocument(pdfDoc.id);
    await waitFor(async () => (await toolbar())?.turn === 'Повернуть на 90°', 'the upright PDF');
    await press('Повернуть на 90°');
    await waitFor(async () => (await toolbar()).turn === 'Поворот: 90°', 'the turn');
    await waitFor(() => stored(projectDir, 'get_document_pages', { docId: pdfDoc.id })[0].rotation === 90, 'the stored turn');

    await chooseGroup(otherGroup);
    await chooseGroup(pdfGroup);
    await chooseDocument(pdfDoc.id);
    await waitFor(async () => (await toolbar())?.turn === 'Поворот: 90°', 'page 1 turned after coming back');
    await waitFor(async () => (await strip())?.activeWide === true, 'page 1 drawn on its side');
    await press('Следующая');
    await waitFor(async () => (await toolbar()).pages === 'Стр. 2 / 20', 'page 2');
    assert.equal((await toolbar()).turn, 'Поворот: 90°');
    await waitFor(async () => (await strip())?.activeWide === true, 'page 2 drawn on its side', 5000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await strip())}`);
    });
    await settle(driver());
    await screenshot('layout-turned-page2-1280.png');
    // A second turn goes on from the shown one, and is stored where it is read.
    await press('Повернуть на 90°');
    await waitFor(async () => (await toolbar()).turn === 'Поворот: 180°', 'the second turn');
    await waitFor(() => stored(projectDir, 'get_document_pages', { docId: pdfDoc.id })[0].rotation === 180, 'the stored second turn');
  });
});
