// The picker page in the real zt_picker window, each figure against the same step on a small case
// in the same run:
//   search       one keystroke in the search field of a catalogue of R rows of 12 columns, and the
//                Backspace that brings every row back: the first paint after the key, the list
//                settled, and the longest stall meanwhile, against 50 rows
//   by date      the switch to "По датам" over the same catalogue, the same figures
//   long PDF     choosing the thumbnail of a PDF of P pages until its first page is drawn in the
//                preview, and the longest stall meanwhile, against a one-page PDF
//   frames       animation frames a second of the idle window: under an X server without a GPU
//                the compositor may pace them far below the screen's rate, and pdf.js draws a page
//                a slice per frame; WEBKIT_DISABLE_COMPOSITING_MODE=1 measures without it
// Goals: no stall longer than 100 ms after a keystroke, the first page of a long PDF within
// 800 ms.
// Run by hand under an X server, from the repository (the e2e npm packages must be installed):
//   ZT_PICKER_BIN=build/bin/zt_picker node bench/picker_page_bench.mjs [--rows 5000] [--pages 100] [--pdf-mb 10]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { By, Key } = require('selenium-webdriver');

const options = { rows: 5000, pages: 100, 'pdf-mb': 10 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);
if (!process.env.ZT_PICKER_BIN) {
  console.error('ZT_PICKER_BIN must name the zt_picker executable');
  process.exit(2);
}

process.env.E2E_WORK ??= fs.mkdtempSync(path.join(os.tmpdir(), 'picker-bench-'));
const { inPage, tempDir, waitFor } = await import('../e2e/lib/app.js');
const { startPicker } = await import('../e2e/lib/picker.js');
const { scanPdf } = await import('../e2e/lib/pdf.js');
const { watch, watched } = await import('../e2e/lib/stall.js');

// Launch files of a materials act whose catalogue has `rows` rows of 12 columns; the first row is
// already in the act.
function launchFiles(tmp, rows) {
  const data = path.join(tmp, 'zt-picker');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'ctx.tab'), 'materials\tБД\tB4\t1\r\n');
  const lines = ['id\tname\tcategory\tdoctype\tdocnum\tdocdate\tdate\tunit\tvolume\tsupplier\tnote\tbatch'];
  for (let i = 0; i < rows; i++) {
    const date = `${1 + (i % 28)}.${1 + (i % 12)}.2023`;
    lines.push(`${100 + i}\tМатериал ${i} марки ${i % 97}\tКатегория ${i % 40}\tПаспорт\tП-${i}\t${date}\t${date}\tт\t${i % 50}\t` +
      `Поставщик ${i % 300}\tпримечание ${i}\tпартия ${i * 7}`);
  }
  fs.writeFileSync(path.join(data, 'catalog_materials.tab'), `${lines.join('\r\n')}\r\n`);
  fs.writeFileSync(path.join(data, 'val_materials.txt'), '[100]_(1)_Материал 0 марки 0;');
}

async function withPicker(tmp, body) {
  const picker = await startPicker({ tmp, args: ['--workbook', path.join(tmp, 'Книга.xlsm')] });
  try {
    await picker.driver.manage().window().setRect({ width: 1400, height: 900 });
    return await body(picker.driver);
  } finally {
    await picker.stop();
  }
}

const countIs = (n) => `(document.querySelector('.picker__count-top')?.textContent || '').startsWith('Найдено ${n} ')`;

// A keystroke, the Backspace after it, and the switch to dates over a catalogue of `rows` rows.
async function catalogue(rows) {
  const tmp = tempDir(`catalogue-${rows}`);
  launchFiles(tmp, rows);
  return withPicker(tmp, async (driver) => {
    await waitFor(() => inPage(driver, `return ${countIs(rows - 1)};`), 'the catalogue', 120000);
    const search = await driver.findElement(By.css('.picker__search input'));
    // Stalls are followed for 1 s after the count changes: the list may be drawn after it.
    await watch(driver, 'keydown', `!${countIs(rows - 1)}`, 1000);
    await search.sendKeys('7');
    const typed = await watched(driver, 'the narrowed list');
    await watch(driver, 'keydown', countIs(rows - 1), 1000);
    await search.sendKeys(Key.BACK_SPACE);
    const cleared = await watched(driver, 'the whole list');
    await watch(driver, 'click', `/^\\d+\\.\\d+\\.2023$/.test(document.querySelector('.group__title')?.textContent || '')`, 1000);
    await driver.findElement(By.xpath("//button[contains(@class,'picker__mode')][contains(.,'По датам')]")).click();
    const byDate = await watched(driver, 'the dates');
    const frames = await inPage(driver, `let n = 0;
      const end = performance.now() + 2000;
      await new Promise((r) => { const f = () => (performance.now() < end ? (n++, requestAnimationFrame(f)) : r()); requestAnimationFrame(f); });
      return n / 2;`);
    return { typed, cleared, byDate, frames };
  });
}

// Choosing the thumbnail of a PDF of `pages` pages until its first page is drawn in the preview.
async function longPdf(pages, bytes) {
  const tmp = tempDir(`pdf-${pages}`);
  launchFiles(tmp, 1);
  const folder = path.join(tmp, '3_Материалы', '100');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `Паспорт ${pages} листов.pdf`), scanPdf(pages, bytes));
  return withPicker(tmp, async (driver) => {
    await waitFor(async () => (await driver.findElements(By.css('.buf-item__expand'))).length > 0, 'the act item', 120000);
    await inPage(driver, "document.querySelector('.buf-item__expand').click();");
    // The thumbnail reads the file too: it is drawn first, so the measured step is the preview.
    await waitFor(() => inPage(driver, "return (document.querySelector('.thumb canvas')?.style.width || '') !== '';"), 'the thumbnail', 120000);
    await watch(driver, 'click', "(document.querySelector('.preview-pdf-strip canvas.is-active')?.style.width || '') !== ''");
    await inPage(driver, "document.querySelector('.thumb').click();");
    return watched(driver, 'the first page');
  });
}

const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : '—');
const line = (name, large, small) =>
  console.log(`${name}: first paint ${large.painted} ms, settled ${large.until} ms, longest stall ${large.longest} ms; ` +
    `50 rows: ${small.painted} ms, ${small.until} ms, ${small.longest} ms; stall ratio ${ratio(large.longest, small.longest)} (goal: no stall over 100 ms)`);
const few = await catalogue(50);
const many = await catalogue(options.rows);
line(`keystroke over ${options.rows} rows`, many.typed, few.typed);
line(`Backspace back to ${options.rows} rows`, many.cleared, few.cleared);
line(`"По датам" over ${options.rows} rows`, many.byDate, few.byDate);
console.log(`frames of the idle window: ${few.frames} a second (50 rows), ${many.frames} a second (${options.rows} rows)`);
const one = await longPdf(1, options['pdf-mb'] * 1e6 / options.pages);
const long = await longPdf(options.pages, options['pdf-mb'] * 1e6);
console.log(`PDF of ${options.pages} pages: first page ${long.until} ms, longest stall ${long.longest} ms; ` +
  `one page: ${one.until} ms, ${one.longest} ms; ratio ${ratio(long.until, one.until)} (goal: under 800 ms)`);
fs.rmSync(process.env.E2E_WORK, { recursive: true, force: true });
