// A PDF card's thumbnail shows the file's first page, drawn away from the page's thread, with
// its pictures and its text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { artifacts, driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { centreOf, pointerDrag } from '../lib/desktop.js';
import { answers, PNG, settle, startAt1280, started, stored } from '../lib/everyday.js';
import { pdfWithPages } from '../lib/pdf.js';

// A one-page PDF whose page carries a word in large letters of a font the file does not embed.
function wordPdf() {
  const stream = 'BT /F1 96 Tf 40 600 Td (HHHH) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

describe('card thumbnails', () => {
  let app;
  before(async () => {
    const projectDir = tempDir('thumbnails');
    const files = tempDir('thumbnails-files');
    const bars = path.join(files, 'Паспорт два листа.pdf');
    // Each page has a grey bar at 60 pt from the left, 40 pt long on page 1 and 80 pt on page 2.
    fs.writeFileSync(bars, pdfWithPages(2));
    const word = path.join(files, 'Сертификат.pdf');
    fs.writeFileSync(word, wordPdf());
    // Over a megabyte, so the window hands it over as bytes, which reach the worker in pieces; every
    // offset of the file depends on each byte of the padding ahead of the pages.
    const large = path.join(files, 'Паспорт большой.pdf');
    fs.writeFileSync(large, pdfWithPages(2, 1_500_000));
    answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [bars, word, large], intent: 'one_group' } }]));
    app = await startApp({ projectDir });
    await started(app.driver);
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === 3, 'the cards', 60000);
  });
  after(async () => {
    if (app) await app.stop();
  });

  // The grey of page 1's bar, the white past its end (where page 2's bar would go on), and the
  // white where the bar would be if the page were drawn upside down; points from the page's lower
  // left corner, as in the file.
  const firstPageDrawn = async (card) => {
    const sample = `const c = document.querySelectorAll('.wf-doc-row .wf-thumb canvas')[${card}];
      if (!c || !c.style.width) return null;
      const at = (x, y) => c.getContext('2d').getImageData(Math.floor(x * c.width / 595), Math.floor((842 - y) * c.height / 842), 1, 1).data[0];
      return { bar: at(80, 720), past: at(125, 720), flipped: at(80, 122), width: parseFloat(c.style.width), ratio: c.width / parseFloat(c.style.width) };`;
    const drawn = await waitFor(async () => {
      const s = await inPage(app.driver, sample);
      return s && s.bar < 200 ? s : null;
    }, `thumbnail ${card} drawn`, 60000);
    assert.ok(Math.abs(drawn.bar - 128) <= 16, JSON.stringify(drawn));
    assert.equal(drawn.past, 255, JSON.stringify(drawn));
    assert.equal(drawn.flipped, 255, JSON.stringify(drawn));
    assert.equal(drawn.width, 176, JSON.stringify(drawn));
    assert.ok(Math.abs(drawn.ratio - (await inPage(app.driver, 'return devicePixelRatio;'))) < 0.02, JSON.stringify(drawn));
  };

  it("draws the first page's picture, upright and at the card's size", () => firstPageDrawn(0));

  it('draws the first page of a file the window hands over as its bytes', () => firstPageDrawn(2));

  it('draws the letters of a font the file does not carry', async () => {
    const dark = await waitFor(
      () => inPage(app.driver, `const c = document.querySelectorAll('.wf-doc-row .wf-thumb canvas')[1];
        if (!c || !c.style.width) return 0;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] === 255 && d[i] < 100) n++;
        return n;`),
      'the second thumbnail drawn',
      60000,
    );
    // Four bold letters 96 pt high at about a third of their size: hundreds of dark pixels.
    assert.ok(dark > 200, String(dark));
  });
});

// Page chip `nth` of one card dragged onto the middle of another card by the real pointer.
async function dragChipOntoCard(driver, fromDocId, nth, ontoDocId) {
  const chip = await centreOf(driver, `.wf-doc-drag-wrap[data-doc-drop-id="${fromDocId}"] .wf-smart-page-strip button:nth-child(${nth})`);
  const onto = await inPage(driver, `const r = document.querySelector('.wf-doc-drag-wrap[data-doc-drop-id="' + arguments[0] + '"]').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, ontoDocId);
  await pointerDrag(driver, chip, onto);
}

// A page dragged from one card onto another by the real pointer: both thumbnails' page counts follow
// the move at once, as the page chips do.
describe('the page count on card thumbnails', () => {
  let app;
  let projectDir;
  let two;
  let five;
  before(async () => {
    projectDir = tempDir('page-badges');
    const files = tempDir('page-badges-files');
    const twoPages = path.join(files, 'Паспорт два листа.pdf');
    const fivePages = path.join(files, 'Паспорт пять листов.pdf');
    fs.writeFileSync(twoPages, pdfWithPages(2));
    fs.writeFileSync(fivePages, pdfWithPages(5));
    [[two, five]] = answers(
      driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [twoPages, fivePages], intent: 'one_group' } }]),
    );
    app = await startAt1280({ projectDir });
  });
  after(async () => {
    if (app) await app.stop();
  });

  // Each card's badge and page chips, in the order of the cards.
  const counts = () => inPage(app.driver, `return [arguments[0], arguments[1]].map((id) => {
      const card = document.querySelector('.wf-doc-drag-wrap[data-doc-drop-id="' + id + '"]');
      return card && { badge: card.querySelector('.wf-thumb__pages')?.textContent ?? null, chips: card.querySelectorAll('.wf-smart-page-strip button').length };
    });`, two.id, five.id);

  it('follows a page dragged onto another card at once', async () => {
    const shown = (a, b) => async () => JSON.stringify(await counts()) === JSON.stringify([{ badge: a, chips: +a }, { badge: b, chips: +b }]);
    await waitFor(shown('2', '5'), 'the badges 2 and 5', 60000);
    await dragChipOntoCard(app.driver, five.id, 5, two.id);
    await waitFor(
      () => stored(projectDir, 'get_document_pages', { docId: two.id }).length === 3 && stored(projectDir, 'get_document_pages', { docId: five.id }).length === 4,
      'the page moved',
    );
    try {
      await waitFor(shown('3', '4'), 'the badges 3 and 4');
    } catch (e) {
      throw new Error(`${e.message}: ${JSON.stringify(await counts())}`);
    }
    await settle(app.driver);
    await screenshot('page-count-badges-after-page-move.png');
  });
});

// Page 1 of a four-page card dragged onto a two-page card by the real pointer: the four-page card's
// PDF is rewritten without that page under the same name, and its thumbnail must show its new
// first page, the same picture it gets when its group is chosen anew.
describe('the picture on a card thumbnail after a page move', () => {
  let app;
  let projectDir;
  let two;
  let four;
  let otherGroup;
  before(async () => {
    projectDir = tempDir('thumbnail-follows');
    const files = tempDir('thumbnail-follows-files');
    const twoPages = path.join(files, 'Паспорт два листа.pdf');
    const fourPages = path.join(files, 'Паспорт четыре листа.pdf');
    fs.writeFileSync(twoPages, pdfWithPages(2));
    fs.writeFileSync(fourPages, pdfWithPages(4));
    [[two, four]] = answers(
      driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [twoPages, fourPages], intent: 'one_group' } }]),
    );
    const picture = path.join(files, 'Сертификат.png');
    fs.writeFileSync(picture, PNG);
    [[{ group_id: otherGroup }]] = answers(
      driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [picture], intent: 'one_group' } }]),
    );
    assert.notEqual(otherGroup, four.group_id);
    app = await startAt1280({ projectDir });
  });
  after(async () => {
    if (app) await app.stop();
  });

  const chooseGroup = async (id, cards) => {
    await inPage(app.driver, 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', id);
    await waitFor(
      async () => (await inPage(app.driver, `return document.querySelector('.wf-shell').dataset.group === arguments[0] &&
        document.querySelectorAll('.wf-doc-row').length === arguments[1];`, id, cards)),
      `the group ${id}`,
    );
  };

  // A card's thumbnail as drawn: which page of the fixture it shows (the length of the grey bar
  // across the middle of the bar's height, in steps of 40 pt) and the grey level of every pixel.
  // Null until the canvas has a picture.
  const thumbnail = (docId) => inPage(app.driver, `
    const c = document.querySelector('.wf-doc-drag-wrap[data-doc-drop-id="' + arguments[0] + '"] .wf-thumb canvas');
    if (!c || !c.style.width) return null;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const y = Math.floor((842 - 720) * c.height / 842);
    let grey = 0;
    for (let x = 0; x < c.width; x++) if (data[(y * c.width + x) * 4] < 200) grey++;
    const levels = [];
    for (let i = 0; i < data.length; i += 4) levels.push(data[i]);
    return { page: Math.round(grey * 595 / c.width / 40), width: c.width, height: c.height, levels, png: c.toDataURL('image/png') };`, docId);
  const showing = (docId, page) => async () => {
    const t = await thumbnail(docId);
    return t && t.page === page ? t : null;
  };
  const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), Buffer.from(shot.png.split(',')[1], 'base64'));

  it('shows the new first page of the card a page left, as a fresh choice of the group draws it', async () => {
    await chooseGroup(four.group_id, 2);
    await waitFor(showing(two.id, 1), 'the two-page thumbnail', 60000);
    await waitFor(showing(four.id, 1), 'the four-page thumbnail', 60000);

    await dragChipOntoCard(app.driver, four.id, 1, two.id);
    await waitFor(
      () => stored(projectDir, 'get_document_pages', { docId: two.id }).length === 3 && stored(projectDir, 'get_document_pages', { docId: four.id }).length === 3,
      'the page moved',
    );
    // Page 2 of the file the card was made of is its first page now; the moved page 1 is not.
    let moved;
    try {
      moved = await waitFor(showing(four.id, 2), 'the four-page card showing its new first page', 60000);
    } catch (e) {
      const t = await thumbnail(four.id);
      if (t) keep('thumbnail-follows-stale.png', t);
      throw new Error(`${e.message}: it shows page ${t?.page}`);
    }
    assert.equal((await thumbnail(two.id)).page, 1, 'the card that got the page keeps its own first page');
    keep('thumbnail-follows-after-move.png', moved);
    await settle(app.driver);
    await screenshot('thumbnail-follows-after-page-move.png');

    await chooseGroup(otherGroup, 1);
    await chooseGroup(four.group_id, 2);
    const fresh = await waitFor(() => thumbnail(four.id), 'the thumbnail drawn anew', 60000);
    keep('thumbnail-follows-chosen-again.png', fresh);
    assert.equal(fresh.page, 2);
    assert.deepEqual([moved.width, moved.height], [fresh.width, fresh.height]);
    const differing = moved.levels.filter((v, i) => Math.abs(v - fresh.levels[i]) > 16).length;
    assert.equal(differing, 0, 'pixels that differ from the thumbnail drawn after choosing the group again');
  });
});
