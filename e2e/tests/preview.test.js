// The page preview in the real window: paging through a PDF stored as one row, zoom, pan, and
// turns of a picture, a one-page PDF and a page of a multi-page PDF kept over a restart.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, settle, started, stored } from '../lib/everyday.js';
import { pdfWithPages } from '../lib/pdf.js';

describe('the page preview', () => {
  let app;
  let projectDir;
  let docs;

  const toolbar = () => inPage(app.driver, `
    const tools = document.querySelector('.wf-preview-tools');
    const turn = tools.querySelector('button[aria-label="Повернуть на 90°"]');
    return { pages: tools.querySelector('.wf-preview-pages').textContent, turn: turn ? turn.title : null };`);
  // The canvases of the PDF strip: drawn widths, the active one and its distance from the top of the stage.
  const strip = () => inPage(app.driver, `
    const wrap = document.querySelector('.wf-col--right .catalog-preview-image-wrap');
    if (!wrap) return null;
    const canvases = [...wrap.querySelectorAll('canvas')];
    const active = canvases.findIndex((c) => c.classList.contains('is-active'));
    const stage = wrap.closest('.wf-stage');
    const top = active < 0 ? null : Math.round(canvases[active].getBoundingClientRect().top - stage.getBoundingClientRect().top);
    // A drawn canvas holds a picture of its page's size; an undrawn one keeps its default 300 × 150.
    const drawn = (c) => c.style.width !== '' && Math.abs(c.width / devicePixelRatio - parseFloat(c.style.width)) <= 1;
    return { count: canvases.length, drawn: canvases.filter(drawn).length, active, top,
             width: canvases.map((c) => parseFloat(c.style.width) || 0), scrollLeft: wrap.scrollLeft,
             scrollable: wrap.scrollWidth > wrap.clientWidth };`);
  // A wait whose failure tells what was seen last.
  const waitSeeing = async (check, what, seen) => {
    try {
      await waitFor(check, what);
    } catch (e) {
      throw new Error(`${e.message}; seen: ${JSON.stringify(await seen())}`);
    }
  };
  const choose = async (doc) => {
    const rows = await app.driver.findElements(By.css('.wf-doc-row'));
    await rows[docs.indexOf(doc)].click();
    await waitFor(
      async () => (await inPage(app.driver, "return document.querySelector('.wf-shell').dataset.document;")) === doc.id,
      `document ${doc.id} chosen`,
    );
  };
  const press = async (label) => (await app.driver.findElement(By.css(`.wf-preview-tools button[aria-label="${label}"]`))).click();
  const start = async () => {
    app = await startApp({ projectDir });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === 3, 'the three cards');
  };

  before(async () => {
    projectDir = tempDir('preview-project');
    const files = tempDir('preview-files');
    const one = path.join(files, 'Протокол.pdf');
    const three = path.join(files, 'Паспорта три листа.pdf');
    const picture = path.join(files, 'Накладная.png');
    fs.writeFileSync(one, pdfWithPages(1));
    fs.writeFileSync(three, pdfWithPages(3));
    fs.writeFileSync(picture, PNG);
    [docs] = answers(
      driverCall(projectDir, [
        { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [three, one, picture], intent: 'one_group' } },
      ]),
    );
    // The import gives every page of a PDF a row of its own; the store may also hold a whole
    // multi-page PDF as one row, which the preview shows as its pages.
    const database = path.join(projectDir, 'database', fs.readdirSync(path.join(projectDir, 'database')).find((f) => f.endsWith('.db')));
    const r = spawnSync('sqlite3', [database, `DELETE FROM document_pages WHERE document_id = '${docs[0].id}' AND page_num > 1`], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    await start();
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('pages through a multi-page PDF stored as one row, keeping the current page at the top', async () => {
    const [three] = docs;
    assert.deepEqual(stored(projectDir, 'get_document_pages', { docId: three.id }).map((p) => p.id), [1, 2, 3].map((n) => `${three.id}-p0${n}`));
    await choose(three);
    await waitFor(async () => (await strip())?.drawn === 3, 'three drawn pages');
    assert.equal((await toolbar()).pages, 'Стр. 1 / 3');
    assert.deepEqual(
      await inPage(app.driver, "return [...document.querySelectorAll('.wf-preview-tools button')].filter((b) => b.disabled).map((b) => b.getAttribute('aria-label'));"),
      ['Предыдущая'],
    );
    await press('Следующая');
    await waitFor(async () => (await toolbar()).pages === 'Стр. 2 / 3', 'the second page');
    await waitSeeing(async () => {
      const s = await strip();
      return s.active === 1 && Math.abs(s.top) <= 10;
    }, 'the second page at the top of the stage', strip);
    await press('Следующая');
    await waitFor(async () => (await toolbar()).pages === 'Стр. 3 / 3', 'the last page');
    assert.equal(await app.driver.findElement(By.css('.wf-preview-tools button[aria-label="Следующая"]')).isEnabled(), false);
    await settle(app.driver);
    await screenshot('preview-pdf.png');
    await press('Предыдущая');
    await press('Предыдущая');
    await waitFor(async () => (await strip()).active === 0, 'the first page again');
  });

  it('leaves the scroll where the user put it when only the width changes', async () => {
    await press('Следующая');
    await waitFor(async () => {
      const s = await strip();
      return s.active === 1 && Math.abs(s.top) <= 10;
    }, 'the second page at the top');
    const stageTop = () => inPage(app.driver, "return document.querySelector('.wf-col--right .wf-stage').scrollTop;");
    const scrollerTop = () => inPage(app.driver, "const w = document.querySelector('.wf-col--right .catalog-preview-image-wrap'); return w.scrollTop + w.closest('.wf-stage').scrollTop;");
    await inPage(app.driver, "const w = document.querySelector('.wf-col--right .catalog-preview-image-wrap'); w.scrollTop = 0; w.closest('.wf-stage').scrollTop = 0;");
    const before = (await strip()).width[1];
    // The preview's splitter widens the column: only the width changes.
    const splitter = await app.driver.findElement(By.css('.wf-splitter--right'));
    await app.driver.actions().move({ origin: splitter }).press().move({ origin: splitter, x: -120, y: 0 }).release().perform();
    await waitSeeing(async () => {
      const s = await strip();
      return s.drawn === 3 && s.width[1] > before;
    }, 'the pages drawn at the new width', async () => [before, await strip(), await inPage(app.driver, "return [localStorage.getItem('wf.col3'), document.querySelector('.wf-col--right').getBoundingClientRect().width];")]);
    assert.equal(await scrollerTop(), 0, String(await stageTop()));
    await press('Предыдущая');
    await waitFor(async () => (await strip()).active === 0, 'the first page again');
  });

  it('zooms by steps, fits the width again, and pans a zoomed page by dragging', async () => {
    const fitted = (await strip()).width[0];
    assert.ok(fitted > 100, String(fitted));
    await press('Увеличить');
    await waitFor(async () => Math.abs((await strip()).width[0] - fitted * 1.25) <= 2, 'a quarter larger');
    await press('Увеличить');
    await waitFor(async () => Math.abs((await strip()).width[0] - fitted * 1.5) <= 2, 'half as large again');
    assert.equal((await strip()).scrollable, true);

    const stage = await app.driver.findElement(By.css('.wf-col--right .catalog-preview-image-wrap'));
    const before = (await strip()).scrollLeft;
    await app.driver.actions().move({ origin: stage }).press().move({ origin: stage, x: -120, y: 0 }).release().perform();
    await waitFor(async () => (await strip()).scrollLeft >= before + 100, 'the page panned');

    await press('Уменьшить');
    await waitFor(async () => Math.abs((await strip()).width[0] - fitted * 1.25) <= 2, 'a step back');
    await press('По ширине');
    await waitFor(async () => Math.abs((await strip()).width[0] - fitted) <= 2, 'the width fitted again');
  });

  it('zooms a picture by the same steps', async () => {
    const picture = docs[2];
    await choose(picture);
    const width = () => inPage(app.driver, "const img = document.querySelector('.wf-col--right .catalog-preview-image'); return img ? img.style.width : null;");
    await waitFor(async () => (await width()) === '100%', 'the picture');
    assert.equal((await toolbar()).pages, 'Стр. 1 / 1');
    await press('Увеличить');
    await waitFor(async () => (await width()) === '125%', 'the larger picture');
    await press('По ширине');
    await waitFor(async () => (await width()) === '100%', 'the fitted picture');
  });

  it('keeps the turns of a picture, a one-page PDF and a page of a multi-page PDF over a restart', async () => {
    const [three, one, picture] = docs;
    const turn = async (doc, page) => {
      await choose(doc);
      await waitFor(async () => (await toolbar()).turn === 'Повернуть на 90°', `the page of ${doc.id}`);
      for (let i = 1; i < page; i++) await press('Следующая');
      await waitFor(async () => (await toolbar()).pages.startsWith(`Стр. ${page} /`), `page ${page}`);
      await press('Повернуть на 90°');
      await waitFor(async () => (await toolbar()).turn === 'Поворот: 90°', `the turn of ${doc.id}`);
    };
    await turn(picture, 1);
    await turn(one, 1);
    await turn(three, 2);
    const rotations = (doc) => stored(projectDir, 'get_document_pages', { docId: doc.id }).map((p) => p.rotation ?? 0);
    await waitFor(() => rotations(picture)[0] === 90 && rotations(one)[0] === 90, 'the stored turns');
    // The three pages are one stored row: the turn is the row's.
    await waitSeeing(() => rotations(three).every((r) => r === 90), 'the stored turn of the multi-page PDF', () =>
      stored(projectDir, 'get_document_pages', { docId: three.id }),
    );

    await app.stop();
    app = null;
    await start();
    for (const doc of [picture, one, three]) {
      await choose(doc);
      await waitFor(async () => (await toolbar()).turn === 'Поворот: 90°', `the turn of ${doc.id} after the restart`);
    }
    // A turned page is drawn on its side: wider than high.
    await waitFor(async () => (await strip())?.drawn === 3, 'the turned pages drawn');
    const shape = await inPage(app.driver, "const c = document.querySelector('.wf-col--right canvas'); return c.width > c.height;");
    assert.equal(shape, true);
  });
});
