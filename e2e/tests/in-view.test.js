// What the user chose stays where they can see it, in the real window at 1280 × 800: a document
// chosen from the search or moved onto another group is scrolled into its column, another group's
// list starts at its top, and the copy/move popover of a drop near the window's left edge lies
// inside the window. And the small things of the same window: icons keep apart from their text,
// the pencil of a field leaves its text alone, and keyboard focus shows one clear ring.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { centreOf, dropFiles, pointerDrag, xdo } from '../lib/desktop.js';
import { PNG, answers, settle, startAt1280 } from '../lib/everyday.js';
import { pdfWithPages } from '../lib/pdf.js';

const SECTION = '3_Материалы';
const PER_GROUP = 14;

// The ring of the focused control, once its transition ends, or null when no control shows keyboard
// focus: the strongest box shadow of at least 2 px spread and a solid outline of at least 2 px, each
// as the alpha of its colour, and whether the engine draws its own outline.
const FOCUS_RING = `
  const el = document.activeElement;
  if (!el || el === document.body || !el.matches(':focus-visible')) return null;
  // The ring as it ends, not halfway through its transition.
  await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {})));
  const css = getComputedStyle(el);
  const alpha = (colour) => { const m = colour.match(/rgba?\\(([^)]*)\\)/); if (!m) return 0; const p = m[1].split(',').map(Number); return p.length > 3 ? p[3] : 1; };
  // The strongest ring among the shadows: "rgba(…) 0px 0px 0px 4px" as WebKit writes them.
  let ring = 0;
  for (const part of css.boxShadow.split(/,(?![^(]*\\))/)) {
    const spread = parseFloat(part.replace(/rgba?\\([^)]*\\)/, '').trim().split(/\\s+/)[3] ?? '0');
    if (spread >= 2) ring = Math.max(ring, alpha(part));
  }
  const outline = css.outlineStyle === 'solid' && parseFloat(css.outlineWidth) >= 2 ? alpha(css.outlineColor) : 0;
  return { what: el.className || el.tagName, placeholder: el.getAttribute('placeholder'), chip: !!el.closest('.wf-smart-page-strip'),
           ring, outline, engine: css.outlineStyle === 'auto' };`;

describe('the chosen document in view', () => {
  let app;
  let first;
  let second;
  let wanted;
  let paged;

  // Two groups of 14 one-picture documents each: either list is taller than its column.
  before(async () => {
    const projectDir = tempDir('in-view-project');
    const files = tempDir('in-view-files');
    const group = (name) => {
      const paths = [];
      for (let i = 1; i <= PER_GROUP; i++) {
        const file = path.join(files, `${name} ${i}.png`);
        fs.writeFileSync(file, PNG);
        paths.push(file);
      }
      const [docs] = answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: SECTION, filePaths: paths, intent: 'one_group' } }]));
      return docs;
    };
    const a = group('Паспорт');
    const b = group('Сертификат');
    first = a[0].group_id;
    second = b[0].group_id;
    assert.notEqual(first, second);
    wanted = a.at(-1);
    answers(driverCall(projectDir, [{ cmd: 'update_document_fields', args: { doc: { ...wanted, doc_number: '770077' } } }]));
    // A group of one three-page document with a type, for its page chips and its type field.
    const pdf = path.join(files, 'Протокол.pdf');
    fs.writeFileSync(pdf, pdfWithPages(3));
    [[paged]] = answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: SECTION, filePaths: [pdf], intent: 'one_group' } }]));
    answers(driverCall(projectDir, [{ cmd: 'update_document_fields', args: { doc: { ...paged, doc_type: 'Протокол испытаний' } } }]));
    app = await startAt1280({ projectDir });
  });
  after(async () => {
    if (app) await app.stop();
  });

  const shown = () => inPage(app.driver, `const d = document.querySelector('.wf-shell').dataset; return { group: d.group, document: d.document };`);
  const chooseGroup = async (id) => {
    await inPage(app.driver, 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', id);
    await waitFor(async () => (await shown()).group === id && (await inPage(app.driver, "return document.querySelectorAll('.wf-doc-row').length;")) === PER_GROUP, `the group ${id}`);
  };
  // The list's scroll offset, and where the card of a document lies against its column.
  const place = (docId) => inPage(app.driver, `
    const body = document.querySelector('.wf-col--supply .wf-col__body');
    const card = document.querySelector('.wf-doc-drag-wrap[data-doc-drop-id="' + arguments[0] + '"]');
    const b = body.getBoundingClientRect();
    const c = card ? card.getBoundingClientRect() : null;
    return { scrollTop: body.scrollTop, inside: !!c && c.top >= b.top - 1 && c.bottom <= b.bottom + 1, card: c && [Math.round(c.top), Math.round(c.bottom)], column: [Math.round(b.top), Math.round(b.bottom)] };`, docId);
  // Waits until the card is in view; a timeout names where it lay.
  const inView = async (docId, what) => {
    let last;
    try {
      await waitFor(async () => (last = await place(docId)).inside, what);
    } catch (e) {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    }
  };
  const scrollToEnd = () => inPage(app.driver, `const body = document.querySelector('.wf-col--supply .wf-col__body');
    body.scrollTop = body.scrollHeight; await new Promise((r) => requestAnimationFrame(() => r())); return body.scrollTop;`);

  it('starts another group at the top of its list', async () => {
    await chooseGroup(first);
    assert.ok((await scrollToEnd()) > 200, 'the list is taller than its column');
    await chooseGroup(second);
    await settle(app.driver);
    assert.equal((await place(second)).scrollTop, 0);
  });

  it('brings a document chosen from the search into view', async () => {
    await app.driver.findElement(By.css('.wf-search input')).sendKeys('770077');
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-search-result'))).length === 1, 'the hit');
    await app.driver.findElement(By.css('.wf-search-result')).click();
    await waitFor(async () => (await shown()).document === wanted.id, 'the chosen document');
    await inView(wanted.id, 'the chosen card in view');
    await settle(app.driver);
    await screenshot('in-view-search-hit.png');
  });

  it('keeps the popover of a drop at the left edge inside the window, and shows the moved document', async () => {
    const item = await inPage(app.driver, `const r = document.querySelector('.wf-supply[data-supply-drop-id="' + arguments[0] + '"]').getBoundingClientRect();
      return { x: Math.round(r.left + 12), y: Math.round(r.top + r.height / 2) };`, second);
    assert.ok(item.x < 152, `the drop point ${item.x} is nearer the edge than half the popover`);
    const handle = await centreOf(app.driver, `.wf-doc-drag-wrap[data-doc-drop-id="${wanted.id}"] .wf-doc-drag-handle`);
    await pointerDrag(app.driver, handle, item);
    await waitFor(() => inPage(app.driver, "return !!document.querySelector('.wf-copy-move-popover');"), 'the popover');
    await settle(app.driver);
    const box = await inPage(app.driver, `const r = document.querySelector('.wf-copy-move-popover').getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight };`);
    assert.ok(box.left >= 0 && box.right <= box.width && box.top >= 0 && box.bottom <= box.height, JSON.stringify(box));
    await screenshot('in-view-popover-left-edge.png');

    await inPage(app.driver, `[...document.querySelectorAll('.wf-copy-move-popover button')].find((b) => b.textContent.trim() === 'Перенести').click();`);
    await waitFor(async () => (await shown()).group === second && (await shown()).document === wanted.id, 'the moved document in its new group');
    await inView(wanted.id, 'the moved card in view');
    await settle(app.driver);
    await screenshot('in-view-moved.png');
  });

  it('names a dropped file that is gone at once in the import list, counts the files and shows more of them', async () => {
    const { driver } = app;
    const folder = tempDir('in-view-import');
    const paths = [];
    for (let i = 1; i <= 29; i++) {
      paths.push(path.join(folder, `Скан ${String(i).padStart(2, '0')}.png`));
      fs.writeFileSync(paths.at(-1), PNG);
    }
    paths.push(path.join(folder, 'Удалённый скан.png'));
    await driver.findElement(By.css('.wf-add-button')).click();
    await waitFor(() => inPage(driver, "return !!document.querySelector('.wf-import-dialog .wf-dropzone');"), 'the import dialog');
    try {
      await checkImportList(paths);
    } finally {
      await inPage(driver, "document.querySelector('.wf-import-dialog .ui-modal__close')?.click();");
      await waitFor(async () => !(await inPage(driver, "return !!document.querySelector('.wf-import-dialog');")), 'the dialog closed');
    }
  });

  async function checkImportList(paths) {
    const { driver } = app;
    await dropFiles(driver, paths, 640, 300);
    await waitFor(() => inPage(driver, "return document.querySelectorAll('.wf-upload-item.is-missing').length === 1;"), 'the missing file named');
    const list = await inPage(driver, `
      const dialog = document.querySelector('.wf-import-dialog');
      const list = dialog.querySelector('.wf-upload-list').getBoundingClientRect();
      const body = dialog.querySelector('.ui-modal__body').getBoundingClientRect();
      const rows = [...dialog.querySelectorAll('.wf-upload-item')];
      return {
        count: [...dialog.querySelectorAll('.wf-upload-count > span')].map((s) => s.textContent).join(' · '),
        missing: [...dialog.querySelectorAll('.wf-upload-item.is-missing')].map((r) =>
          [r.querySelector('.wf-upload-item__name').textContent, r.querySelector('.wf-upload-item__missing').textContent]),
        recognize: [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Распознать').disabled,
        rows: rows.length,
        // Rows seen whole: inside the list's box and the dialog's scrolled body alike.
        whole: rows.filter((r) => { const b = r.getBoundingClientRect();
          return b.top >= Math.max(list.top, body.top) && b.bottom <= Math.min(list.bottom, body.bottom); }).length,
      };`);
    assert.deepEqual({ ...list, whole: undefined }, {
      count: '30 файлов · не найдено: 1 — Удалённый скан.png',
      missing: [['Удалённый скан.png', 'Файл не найден']],
      recognize: true,
      rows: 30,
      whole: undefined,
    });
    // 180 px showed three rows and a half.
    assert.ok(list.whole >= 6, `${list.whole} whole rows in view`);
    await settle(driver);
    await screenshot('in-view-import-missing.png');
  }

  // Icons and the text beside them, in client pixels: the gap from each icon to its text.
  const iconGaps = (root) => inPage(app.driver, `
    const out = [];
    for (const icon of document.querySelectorAll(arguments[0] + ' svg.lucide')) {
      if (icon.closest('.ui-icon-btn') || !icon.getBoundingClientRect().width) continue;
      const near = (node, step) => {
        for (let n = node[step]; n; n = n[step]) if (n.textContent.trim()) return n;
        return null;
      };
      const after = near(icon, 'nextSibling');
      const text = after ?? near(icon, 'previousSibling');
      if (!text) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      const t = range.getBoundingClientRect();
      const i = icon.getBoundingClientRect();
      out.push([text.textContent.trim(), Math.round((after ? t.left - i.right : i.left - t.right) * 10) / 10]);
    }
    return out;`, root);

  it('keeps icons apart from their text in the sidebar and the settings', async () => {
    const sidebar = await iconGaps('.wf-sidebar .wf-supply');
    assert.ok(sidebar.length >= 3, JSON.stringify(sidebar));
    await app.driver.findElement(By.css('button[aria-label="Аккаунт"]')).click();
    await waitFor(() => inPage(app.driver, "return !!document.querySelector('.wf-settings');"), 'the settings');
    await settle(app.driver);
    const settings = await iconGaps('.wf-settings');
    assert.ok(settings.length >= 5, JSON.stringify(settings));
    const touching = [...sidebar, ...settings].filter(([, gap]) => gap < 3);
    assert.deepEqual(touching, []);
    await screenshot('in-view-settings.png');
    await inPage(app.driver, `[...document.querySelectorAll('.ui-modal button')].find((b) => b.textContent.trim() === 'Закрыть').click();`);
    await waitFor(async () => !(await inPage(app.driver, "return !!document.querySelector('.wf-settings');")), 'the settings closed');
  });

  it('leaves the type field its text under the pencil, and rings keyboard focus clearly everywhere', async () => {
    const { driver } = app;
    await inPage(driver, 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', paged.group_id);
    await waitFor(async () => (await shown()).document === paged.id, 'the three-page document');
    await waitFor(() => inPage(driver, "return document.querySelectorAll('.wf-smart-page-strip button').length === 3;"), 'its page chips');
    const type = await inPage(driver, `
      const field = document.querySelector('.wf-doc-type .ui-edit');
      const range = document.createRange();
      range.selectNodeContents(field.querySelector('.ui-edit__text'));
      const text = range.getBoundingClientRect();
      const pencil = field.querySelector('.ui-edit__edit').getBoundingClientRect();
      return { text: field.textContent, textRight: text.right, pencilLeft: pencil.left };`);
    assert.equal(type.text, 'Протокол испытаний');
    assert.ok(type.pencilLeft >= type.textRight, JSON.stringify(type));

    // Keyboard focus from the card on, through its fields to its page chips: each stop shows a
    // ring of at least 2 px in a colour of at least half strength, as a box shadow or an outline,
    // never the engine's own.
    await inPage(driver, "document.querySelector('.wf-doc-row').focus();");
    const stops = [];
    for (let i = 0; i < 24 && stops.filter((s) => s.chip).length < 2; i++) {
      await driver.actions().sendKeys('\uE004').perform();
      await settle(driver);
      const stop = await inPage(driver, FOCUS_RING);
      if (stop) stops.push(stop);
    }
    assert.ok(stops.some((s) => s.chip), `a page chip among the stops: ${JSON.stringify(stops)}`);
    const faint = stops.filter((s) => s.engine || Math.max(s.ring, s.outline) < 0.5);
    assert.deepEqual(faint, []);
    await inPage(driver, "document.querySelector('.wf-smart-page-strip button:nth-child(2)').focus();");
    await driver.actions().sendKeys('\uE004').perform();
    await settle(driver);
    await screenshot('in-view-focus-chip.png');
  });

  it("rings keyboard focus on each text field of the group's header", async () => {
    const { driver } = app;
    const HEADER = ['категория', 'подкатегория', 'поставщик', 'объём', 'ед.'];
    await inPage(driver, "document.querySelector('.wf-supply-info__name .ui-edit__editor').focus();");
    const stops = [];
    const active = () => inPage(driver, 'return document.activeElement.getAttribute("placeholder") + "|" + document.activeElement.className;');
    for (let i = 0; i < 12 && !stops.some((s) => s?.placeholder === 'ед.'); i++) {
      const before = await active();
      xdo('key', 'Tab');
      await waitFor(async () => (await active()) !== before, 'the next stop');
      stops.push(await inPage(driver, FOCUS_RING));
      if (stops.at(-1)?.placeholder === 'поставщик') {
        await settle(driver);
        await screenshot('header-field-focus-ring.png');
      }
    }
    const header = stops.filter((s) => s && HEADER.includes(s.placeholder));
    assert.deepEqual(header.map((s) => s.placeholder), HEADER, JSON.stringify(stops));
    const faint = header.filter((s) => s.engine || Math.max(s.ring, s.outline) < 0.5);
    assert.deepEqual(faint, []);
  });
});
