import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { inPage, tempDir, waitFor } from '../lib/app.js';
import { xdo } from '../lib/desktop.js';
import { pdfWithPages } from '../lib/pdf.js';
import { startPicker } from '../lib/picker.js';
import { layoutFaults, picture, resizeTo, settle } from '../lib/picker-layout.js';

const SIZES = [[1000, 700], [1280, 800], [1920, 1080]];
// The picker's window is never narrower than this: asked for 1000 px it stays at 1100.
const PICKER_MIN = { width: 1100, height: 480 };

// A materials act of three rows over a catalogue long enough to scroll; the first row has a
// three-page PDF and a picture in its folder beside the workbook.
function launchFiles(tmp) {
  const data = path.join(tmp, 'zt-picker');
  fs.mkdirSync(data, { recursive: true });
  const rows = ['id\tname\tcategory\tdoctype\tdocnum\tdate\tunit\tvolume'];
  rows.push('1\tБетон В20\tБетон\tПаспорт\tПБ-1\t12.07.2023\tм³\t8');
  rows.push('2\tАрматура А500С\tАрматура\tСертификат\t2933\t06.03.2022\tт\t3,2');
  rows.push('3\tКирпич керамический\tКирпич\tСертификат\tКР-077\t11.08.2023\tшт\t120');
  for (let i = 4; i < 80; i++) rows.push(`${i}\tМатериал ${i}\tКатегория ${i % 5}\tПаспорт\tП-${i}\t01.0${1 + (i % 9)}.2023\tт\t10`);
  const files = {
    'ctx.tab': 'materials\tБД\tB4\t1\r\n',
    'catalog_materials.tab': `${rows.join('\r\n')}\r\n`,
    'val_materials.txt': '[1]_(4)_Бетон В20;[2]_(1)_Арматура А500С;[3]_(2)_Кирпич керамический;',
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(data, name), text);
  const folder = path.join(tmp, '3_Материалы', '1');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'Паспорт бетона на поставку В20 от 12.07.2023.pdf'), pdfWithPages(3), 'latin1');
  assert.equal(spawnSync('convert', ['-size', '400x300', 'xc:orange', path.join(folder, 'Фото.png')]).status, 0);
}

const pickerArgs = (tmp) => ['--workbook', path.join(tmp, 'Книга.xlsm'), '--work-title', 'Плита перекрытия', '--act-type', 'АОСР',
  '--final-number', '7', '--act-date', '25.03.2024', '--act-sheet', 'БД', '--cell-title', 'A3'];

const names = (driver) => inPage(driver, "return [...document.querySelectorAll('.picker__buf .buf-item__name')].map((n) => n.textContent);");

// The files of the row with them (Бетон В20), open, and the preview of its PDF; false when its
// first page is not drawn.
async function openPreview(driver) {
  await inPage(driver, `const row = [...document.querySelectorAll('.buf-item')].find((r) => r.querySelector('.buf-item__name').textContent === 'Бетон В20');
    if (!row.classList.contains('is-open')) row.querySelector('.buf-item__expand').click();`);
  await waitFor(() => inPage(driver, "return document.querySelectorAll('.buf-item .thumb').length === 2;"), 'the thumbnails');
  await inPage(driver, "[...document.querySelectorAll('.buf-item .thumb')].find((t) => t.title.endsWith('.pdf')).click();");
  const drawn = await waitFor(() => inPage(driver, "return (document.querySelector('.preview-pdf-strip canvas')?.style.width || '') !== '';"), 'the first page drawn', 5000)
    .catch(() => false);
  await settle(driver);
  return drawn;
}

// No dialog left open by a test before.
const closeDialogs = (driver) => inPage(driver, "document.querySelectorAll('.modal__close').forEach((b) => b.click());");

const previewBox = (driver) => inPage(driver, `const p = document.querySelector('.picker__preview');
  if (!p) return null;
  const r = p.getBoundingClientRect();
  const close = p.querySelector('[title="Закрыть превью"]');
  return { left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width), shown: r.width > 0 && getComputedStyle(p).display !== 'none',
    close: !!close && close.getBoundingClientRect().right <= window.innerWidth };`);

const closePreview = (driver) => inPage(driver, "document.querySelector('.picker__preview [title=\"Закрыть превью\"]')?.click();");

// Presses at the first point, moves through the others in small steps, a frame each, and releases
// at the last; then waits until the page has seen the drag start and no row is dragged any more
// (a moved row is drawn anew, so its dragend reaches no listener of the page).
async function dragAlong(driver, points) {
  const frame = () => settle(driver);
  await inPage(driver, "window.__dragStarted = false; document.addEventListener('dragstart', () => { window.__dragStarted = true; }, { once: true, capture: true });");
  xdo('mousemove', points[0].x, points[0].y);
  await frame();
  xdo('mousedown', 1);
  try {
    await frame();
    for (let i = 1; i < points.length; i++) {
      const [a, b] = [points[i - 1], points[i]];
      const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / 15));
      for (let k = 1; k <= steps; k++) {
        xdo('mousemove', Math.round(a.x + ((b.x - a.x) * k) / steps), Math.round(a.y + ((b.y - a.y) * k) / steps));
        await frame();
      }
    }
  } finally {
    xdo('mouseup', 1);
  }
  await waitFor(() => inPage(driver, "return window.__dragStarted && !document.querySelector('.picker__buf .is-dragging');"), 'the end of the drag');
  await frame();
}

describe('the picker window at the sizes people use', { timeout: 10 * 60 * 1000 }, () => {
  let picker;
  let driver;
  before(async () => {
    const tmp = tempDir('picker-layout');
    launchFiles(tmp);
    picker = await startPicker({ tmp, args: pickerArgs(tmp) });
    driver = picker.driver;
    await waitFor(async () => (await names(driver)).length === 3, 'the act rows');
  });
  after(async () => {
    await picker?.stop();
  });

  it('shows the preview at its own default size, laid over the act column with its own close', async () => {
    assert.deepEqual(await inPage(driver, 'return [window.innerWidth, window.innerHeight];'), [1100, 750]);
    await openPreview(driver);
    const box = await previewBox(driver);
    assert.ok(box?.shown, `the preview is not shown: ${JSON.stringify(box)}`);
    assert.ok(box.left >= 0 && box.right <= 1100 && box.close, JSON.stringify(box));
    assert.deepEqual(await layoutFaults(driver), []);
    await picture(driver, 'picker-layout-1100-preview.png');
    await closePreview(driver);
    await waitFor(async () => !(await previewBox(driver))?.shown, 'the preview closed');
  });

  it('keeps every control inside the window and its column, with and without the preview and the header dialog', async () => {
    const faults = [];
    const note = async (state) => {
      for (const f of await layoutFaults(driver)) faults.push(`${state}: ${f}`);
    };
    for (const [w, h] of SIZES) {
      await resizeTo(driver, w, h, PICKER_MIN);
      await note(`${w}×${h} without the preview`);
      await picture(driver, `picker-layout-${w}-plain.png`);
      // The preview opened from a thumbnail, as a user opens it.
      if (!(await openPreview(driver))) faults.push(`${w}×${h}: the preview's page is not drawn`);
      await note(`${w}×${h} with the preview`);
      await picture(driver, `picker-layout-${w}-preview.png`);
      await driver.findElement(By.css('.picker__meta')).click();
      await waitFor(() => inPage(driver, "return !!document.querySelector('.modal');"), 'the header dialog');
      await note(`${w}×${h} with the header dialog`);
      // WebKit paints the thumbs of the lists beneath over the dialog: no list may have a scrollbar.
      const bars = await inPage(driver, `return [...document.querySelectorAll('.picker__body .col__body')].filter((e) => {
        const s = getComputedStyle(e);
        return /auto|scroll/.test(s.overflowY) && e.offsetWidth - e.clientWidth - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth) > 0;
      }).map((e) => e.className);`);
      for (const b of bars) faults.push(`${w}×${h} with the header dialog: a scrollbar under the dialog: ${b}`);
      await picture(driver, `picker-layout-${w}-header.png`);
      await inPage(driver, "document.querySelector('.modal__close').click();");
      await closePreview(driver);
      await waitFor(async () => !(await previewBox(driver))?.shown, 'the preview closed');
    }
    assert.deepEqual(faults, []);
  });

  it('gives the columns their widths back when the window grows again', async () => {
    await resizeTo(driver, 1100, 750);
    await openPreview(driver);
    await resizeTo(driver, 1920, 1080);
    await waitFor(() => inPage(driver, "return (document.querySelector('.preview-pdf-strip canvas')?.style.width || '') !== '';"), 'the first page drawn');
    await settle(driver);
    const widths = await inPage(driver, `const w = (c) => Math.round(document.querySelector(c).getBoundingClientRect().width);
      return [w('.picker__left'), w('.picker__preview')];`);
    assert.deepEqual(widths, [440, 340]);
    // The page at 100 % fits its column.
    const fit = await inPage(driver, `const s = document.querySelector('.preview-stage'); const c = s.querySelector('canvas');
      return { zoom: document.querySelector('.preview-toolbar__zoom-val').textContent, page: Math.round(c.getBoundingClientRect().right),
        stage: Math.round(s.getBoundingClientRect().right), sideways: s.scrollWidth > s.clientWidth };`);
    assert.equal(fit.zoom, '100%');
    assert.equal(fit.sideways, false, JSON.stringify(fit));
    assert.ok(fit.page <= fit.stage, JSON.stringify(fit));
    await closePreview(driver);
  });

  it('types the header\'s dates as ДД.ММ.ГГГГ whatever the locale and stores only complete dates', async () => {
    await closeDialogs(driver);
    await resizeTo(driver, 1280, 800);
    await driver.findElement(By.css('.picker__meta')).click();
    const field = (label) => driver.findElement(By.xpath(`//label[span[text()='${label}']]/input`));
    const chip = () => inPage(driver, "return document.querySelector('.meta-chip--num').textContent;");
    const act = await field('Дата акта');
    assert.equal(await act.getAttribute('type'), 'text');
    assert.equal(await act.getAttribute('value'), '25.03.2024');
    // Typed over the whole field: the new date, dots put in by the field.
    const selectAll = () => inPage(driver, "const i = document.activeElement; i.setSelectionRange(0, i.value.length);");
    await act.click();
    await selectAll();
    await act.sendKeys('01042024');
    assert.equal(await act.getAttribute('value'), '01.04.2024');
    assert.equal(await chip(), '№ 7 от 01.04.2024');
    // Typed over its year alone.
    await act.sendKeys(Key.END, Key.BACK_SPACE, Key.BACK_SPACE, '25');
    assert.equal(await act.getAttribute('value'), '01.04.2025');
    assert.equal(await chip(), '№ 7 от 01.04.2025');
    // An unfinished or impossible date changes nothing that is stored.
    for (const typed of ['3112', '31022024']) {
      await selectAll();
      await act.sendKeys(typed);
      assert.equal(await chip(), '№ 7 от 01.04.2025', typed);
    }
    await inPage(driver, "document.querySelector('.modal__close').click();");
    assert.equal(await chip(), '№ 7 от 01.04.2025');
    await driver.findElement(By.css('.picker__meta')).click();
    assert.equal(await (await field('Дата акта')).getAttribute('value'), '01.04.2025');
    await inPage(driver, "document.querySelector('.modal__close').click();");
  });

  it('moves an act row by its grip with the real pointer', async () => {
    await closeDialogs(driver);
    await resizeTo(driver, 1280, 800);
    await inPage(driver, "document.querySelectorAll('.buf-item').forEach((r) => r.classList.contains('is-open') && r.querySelector('.buf-item__expand').click());");
    await settle(driver);
    assert.deepEqual(await names(driver), ['Бетон В20', 'Арматура А500С', 'Кирпич керамический']);
    await picture(driver, 'picker-layout-rows-before.png');
    const rows = () => inPage(driver, `return [...document.querySelectorAll('.picker__buf .buf-item')].map((r) => {
      const g = r.querySelector('.buf-item__handle').getBoundingClientRect(); const b = r.getBoundingClientRect();
      return { grip: { x: Math.round(g.left + g.width / 2), y: Math.round(g.top + g.height / 2) },
        x: Math.round(b.left + b.width / 2), top: Math.round(b.top), middle: Math.round(b.top + b.height / 2), bottom: Math.round(b.bottom) }; });`);
    // The last step of each drag brings the pointer onto another element (the gap between two rows,
    // the first row's own edge), as a hand often does just before it lets go.
    let r = await rows();
    await dragAlong(driver, [r[0].grip, { x: r[1].x, y: r[1].middle }, { x: r[1].x, y: r[1].bottom - 10 }, { x: r[1].x, y: r[1].bottom + 4 }]);
    assert.deepEqual(await names(driver), ['Арматура А500С', 'Бетон В20', 'Кирпич керамический']);
    r = await rows();
    await dragAlong(driver, [r[2].grip, { x: r[1].x, y: r[1].middle }, { x: r[0].x, y: r[0].middle }, { x: r[0].x, y: r[0].top + 1 }]);
    assert.deepEqual(await names(driver), ['Кирпич керамический', 'Арматура А500С', 'Бетон В20']);
    assert.equal(await inPage(driver, "return document.querySelectorAll('.picker__buf .is-dragging, .picker__buf .is-drop-before, .picker__buf .is-drop-after').length;"), 0);
  });
  it('gives the preview\'s file name a line of its own where the buttons leave it too little, the whole name in its tooltip', async () => {
    await closeDialogs(driver);
    const faults = [];
    for (const [w, h] of [[1280, 800], [1100, 750], [1920, 1080]]) {
      await resizeTo(driver, w, h, PICKER_MIN);
      if (!(await openPreview(driver))) faults.push(`${w}×${h}: the preview's page is not drawn`);
      // The letters shown before the ellipsis, measured in the name's own font.
      const name = await inPage(driver, `const el = document.querySelector('.preview-toolbar__name');
        const full = el.textContent;
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = getComputedStyle(el).font;
        let letters = full.length;
        if (el.scrollWidth > el.clientWidth) {
          letters = 0;
          while (letters < full.length && ctx.measureText(full.slice(0, letters + 1) + '…').width <= el.clientWidth) letters++;
        }
        return { letters, title: el.title, full, width: el.clientWidth };`);
      if (name.title !== name.full) faults.push(`${w}×${h}: the tooltip reads "${name.title}"`);
      if (name.letters < Math.min(12, name.full.length)) faults.push(`${w}×${h}: ${name.letters} letters of the name in ${name.width} px`);
      for (const f of await layoutFaults(driver)) faults.push(`${w}×${h}: ${f}`);
      await picture(driver, `picker-preview-name-${w}.png`);
      await closePreview(driver);
      await waitFor(async () => !(await previewBox(driver))?.shown, 'the preview closed');
    }
    assert.deepEqual(faults, []);
  });

  it('reaches a row\'s thumbnails and grip by the keyboard: Enter and Space preview, the arrows move the row', async () => {
    await closeDialogs(driver);
    await resizeTo(driver, 1280, 800);
    // The stop with the focus and its ring, once the ring has come in.
    const focused = () => inPage(driver, `const el = document.activeElement;
      await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {})));
      const row = el.closest('.buf-item');
      const s = getComputedStyle(el);
      return { cls: el.className, title: el.title, label: el.getAttribute('aria-label'), row: row ? row.querySelector('.buf-item__name').textContent : null,
        ring: [s.outlineStyle, s.outlineWidth, s.outlineColor].join(' ') };`);
    // Real keys from the X server, to the window under the pointer.
    const key = async (...keys) => {
      xdo('mousemove', 640, 20);
      xdo('key', ...keys);
      await settle(driver);
    };
    // Tabs on until the wanted stop has the focus; every stop passed is noted.
    const tabTo = async (test, back = false) => {
      const passed = [];
      for (let i = 0; i < 40; i++) {
        await key(back ? 'shift+Tab' : 'Tab');
        const f = await focused();
        passed.push(f);
        if (test(f)) return { f, passed };
      }
      throw new Error(`no such stop among ${passed.map((f) => f.cls).join(', ')}`);
    };
    // The row with the files, open, its thumbnails in.
    await inPage(driver, `const row = [...document.querySelectorAll('.buf-item')].find((r) => r.querySelector('.buf-item__name').textContent === 'Бетон В20');
      if (!row.classList.contains('is-open')) row.querySelector('.buf-item__expand').click();`);
    await waitFor(() => inPage(driver, "return document.querySelectorAll('.buf-item .thumb').length === 2;"), 'the thumbnails');
    const before = await names(driver);
    // From the act column's head on.
    await inPage(driver, "document.querySelector('.buf-head__toggle').focus();");

    const { f: pdf, passed } = await tabTo((f) => /\bthumb\b/.test(f.cls));
    assert.match(pdf.title, /\.pdf$/);
    // The ring of the other stops: a button of the rows passed on the way.
    const button = passed.find((f) => f.cls.includes('buf-item__fold'));
    assert.ok(button, 'no row button on the way');
    assert.notEqual(button.ring.split(' ')[0], 'none');
    assert.equal(pdf.ring, button.ring);
    await picture(driver, 'picker-keyboard-thumbnail-focus.png');
    await key('Return');
    await waitFor(() => inPage(driver, "return document.querySelector('.preview-toolbar__name')?.textContent.endsWith('.pdf');"), 'the PDF in the preview');
    const { f: photo } = await tabTo((f) => /\bthumb\b/.test(f.cls));
    assert.equal(photo.title, 'Фото.png');
    await key('space');
    await waitFor(() => inPage(driver, "return document.querySelector('.preview-toolbar__name')?.textContent === 'Фото.png';"), 'the picture in the preview');

    // Back to the row's grip.
    const { f: grip } = await tabTo((f) => f.cls.includes('buf-item__handle'), true);
    assert.equal(grip.row, 'Бетон В20');
    assert.equal(grip.label, 'Переместить позицию');
    assert.equal(grip.ring, button.ring);
    await picture(driver, 'picker-keyboard-grip-focus.png');
    const at = before.indexOf('Бетон В20');
    const moved = (list, from, to) => {
      const next = [...list];
      next.splice(to, 0, ...next.splice(from, 1));
      return next;
    };
    // Up when it can go up, else down; then back with Alt and the other arrow. The grip keeps the focus.
    const [first, second] = at > 0 ? [['Up', at - 1], ['alt+Down', at]] : [['Down', at + 1], ['alt+Up', at]];
    await key(first[0]);
    assert.deepEqual(await names(driver), moved(before, at, first[1]));
    assert.equal((await focused()).row, 'Бетон В20');
    await picture(driver, 'picker-keyboard-row-moved.png');
    await key(second[0]);
    assert.deepEqual(await names(driver), before);
    assert.equal((await focused()).row, 'Бетон В20');
    await closePreview(driver);
  });
});
