// The quobel workspace in the real window, each figure against the same step on a small case in
// the same run:
//   start-up      from starting quobel to the workspace painted with its data, against a reload
//                 of the page in the running window (the program's own start is the difference)
//   large group   choosing a group of N documents (pictures and PDFs, alternating) until every
//                 card is in the list, and the longest stall meanwhile, against a group of 3
//   long PDF      choosing a PDF of P pages until its chosen page is drawn, and again after one
//                 zoom step, against a one-page PDF
//   search        typing a 10-character query over D documents, the longest stall, against 100
// Goals: the list usable within 1 s, no stall longer than 100 ms, the current page within 1 s.
// Run by hand under an X server, from the repository (the e2e npm packages must be installed):
//   QUOBEL_BIN=build/bin/quobel QUOBEL_DRIVER_BIN=build/bin/quobel-driver node bench/workspace_bench.mjs \
//     [--docs 300] [--pdf-mb 5] [--pages 100] [--search-docs 10000]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { By, Key } = require('selenium-webdriver');

const options = { docs: 300, 'pdf-mb': 5, pages: 100, 'search-docs': 10000 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);

process.env.E2E_WORK ??= fs.mkdtempSync(path.join(os.tmpdir(), 'quobel-bench-'));
process.env.QUOBEL_SECRET_STORE ??= `file:${process.env.E2E_WORK}/secrets`;
process.env.SCAN_GATEWAY_URL ??= 'http://127.0.0.1:9';
process.env.QUOBEL_VERSION_CHECK_URL ??= 'http://127.0.0.1:9/version';
const { driverCall, inPage, startApp, tempDir, waitFor } = await import('../e2e/lib/app.js');
const { PNG } = await import('../e2e/lib/everyday.js');
const { scanPdf } = await import('../e2e/lib/pdf.js');
const { watch, watched } = await import('../e2e/lib/stall.js');

// A picture of about `bytes`: a valid PNG followed by filler the decoder never reads.
const picture = (bytes) => Buffer.concat([PNG, Buffer.alloc(Math.max(0, bytes - PNG.length))]);

function importInto(projectDir, files, intent = 'one_group') {
  const lines = driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: files, intent } }]);
  const answer = lines.find((l) => 'ok' in l);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
}

function project(name, make) {
  const projectDir = tempDir(name);
  const files = tempDir(`${name}-files`);
  make(files).forEach((batch) => importInto(projectDir, batch));
  return projectDir;
}

async function withApp(projectDir, body) {
  const app = await startApp({ projectDir });
  try {
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-section-tab'))).length > 0, 'the workspace', 60000);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    return await body(app.driver);
  } finally {
    await app.stop();
  }
}

// Start-up: the program's start to the painted workspace, against a reload of the page.
async function startUp() {
  const projectDir = tempDir('startup');
  const started = Date.now();
  return withApp(projectDir, async (driver) => {
    const cold = Date.now() - started;
    await inPage(driver, 'sessionStorage.setItem("bench", "1");');
    const reloadStart = Date.now();
    await driver.navigate().refresh();
    await waitFor(async () => (await driver.findElements(By.css('.wf-section-tab'))).length > 0, 'the workspace again', 60000);
    await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    return { cold, reload: Date.now() - reloadStart };
  });
}

// Choosing the first group until its N cards are in the list, and the longest stall meanwhile.
async function largeGroup(count, pdfBytes) {
  const projectDir = project(`group-${count}`, (files) => {
    const pdf = scanPdf(3, pdfBytes);
    const paths = [];
    for (let i = 0; i < count; i++) {
      const file = path.join(files, i % 2 ? `Паспорт ${i}.pdf` : `Скан ${i}.png`);
      fs.writeFileSync(file, i % 2 ? pdf : picture(200 * 1024));
      paths.push(file);
    }
    return [paths];
  });
  // A second, empty group to start from, so the measured step is the choice of the large one.
  const lines = driverCall(projectDir, [{ cmd: 'create_group', args: { sectionId: '3_Материалы', name: 'Пустая' } }]);
  const empty = lines.find((l) => 'ok' in l).value;
  const groups = driverCall(projectDir, [{ cmd: 'list_groups', args: { sectionId: '3_Материалы' } }]).find((l) => 'ok' in l).value;
  const full = groups.find((g) => g.id !== empty.id);
  return withApp(projectDir, async (driver) => {
    const item = (group) => By.css(`.wf-supply[data-supply-drop-id="${group.id}"]`);
    await waitFor(async () => (await driver.findElements(item(empty))).length === 1, 'the empty group', 60000);
    await driver.findElement(item(empty)).click();
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length === 0, 'no cards');
    // The stalls are followed for 2 s more, while the thumbnails fill in.
    await watch(driver, 'click', `document.querySelectorAll('.wf-doc-row').length === ${count}`, 2000);
    await driver.findElement(item(full)).click();
    const { until, longest } = await watched(driver, `${count} cards`);
    return { usable: until, longestFrame: longest };
  });
}

// Choosing a PDF until its first page is drawn, then one zoom step until it is drawn again.
async function longPdf(pages, bytes) {
  const projectDir = project(`pdf-${pages}`, (files) => {
    const file = path.join(files, `Проект ${pages} листов.pdf`);
    fs.writeFileSync(file, scanPdf(pages, bytes));
    const other = path.join(files, 'Скан.png');
    fs.writeFileSync(other, PNG);
    return [[other, file]];
  });
  // As one row naming the whole file, as a long project document is kept.
  const database = path.join(projectDir, 'database', fs.readdirSync(path.join(projectDir, 'database')).find((f) => f.endsWith('.db')));
  spawnSync('sqlite3', [database, "DELETE FROM document_pages WHERE page_num > 1"]);
  const drawnFirst = `const c = document.querySelector('.wf-col--right canvas.is-active');
    return !!c && c.style.width !== '' && Math.abs(c.width / devicePixelRatio - parseFloat(c.style.width)) <= 1 ? c.width : 0;`;
  return withApp(projectDir, async (driver) => {
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length === 2, 'the cards', 60000);
    const rows = await driver.findElements(By.css('.wf-doc-row'));
    await rows[0].click();
    await waitFor(async () => (await inPage(driver, "return !!document.querySelector('.wf-col--right .catalog-preview-image');")), 'the picture');
    const drawn = `(() => { ${drawnFirst} })()`;
    await watch(driver, 'click', `${drawn} > 0`);
    await rows[1].click();
    const first = await watched(driver, 'the first page');
    const width = await inPage(driver, drawnFirst);
    await watch(driver, 'click', `${drawn} > ${width}`);
    await driver.findElement(By.css('.wf-preview-tools button[aria-label="Увеличить"]')).click();
    const zoomed = await watched(driver, 'the larger page');
    return { shown: first.until, zoomed: zoomed.until, longest: Math.max(first.longest, zoomed.longest) };
  });
}

// Typing a 10-character query into the search: the longest stall until the hits are shown.
async function search(count) {
  const projectDir = project(`search-${count}`, (files) => {
    const batches = [];
    for (let start = 0; start < count; start += 1000) {
      const batch = [];
      for (let i = start; i < Math.min(count, start + 1000); i++) {
        const file = path.join(files, `Паспорт качества ${i}.png`);
        fs.writeFileSync(file, PNG);
        batch.push(file);
      }
      batches.push(batch);
    }
    return batches;
  });
  return withApp(projectDir, async (driver) => {
    // The list of the first group is settled first: the typing is what is measured.
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length > 0, 'the cards', 120000);
    const input = await driver.findElement(By.css('.wf-search input'));
    await watch(driver, 'keydown', "document.querySelectorAll('.wf-search-result').length > 0");
    await input.sendKeys('Паспорт ка');
    const { until, longest } = await watched(driver, 'the hits');
    return { hits: until, longestFrame: longest };
  });
}

const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : '—');
const boot = await startUp();
console.log(`start-up: ${boot.cold} ms; reload of the page: ${boot.reload} ms; ratio ${ratio(boot.cold, boot.reload)} (goal: start-up under 1500 ms)`);
const small = await largeGroup(3, options['pdf-mb'] * 1e6);
const large = await largeGroup(options.docs, options['pdf-mb'] * 1e6);
console.log(`group of ${options.docs}: list usable ${large.usable} ms, longest stall ${large.longestFrame} ms; ` +
  `group of 3: ${small.usable} ms, ${small.longestFrame} ms; ratio ${ratio(large.usable, small.usable)} (goals: under 1000 ms, no stall over 100 ms)`);
const one = await longPdf(1, 300 * 1024);
const long = await longPdf(options.pages, options.pages * 300 * 1024);
console.log(`PDF of ${options.pages} pages: first page ${long.shown} ms, after a zoom step ${long.zoomed} ms; ` +
  `longest stall ${long.longest} ms; one page: ${one.shown} ms, ${one.zoomed} ms; ratio ${ratio(long.shown, one.shown)} and ${ratio(long.zoomed, one.zoomed)} (goal: under 1000 ms)`);
const few = await search(100);
const many = await search(options['search-docs']);
console.log(`search over ${options['search-docs']} documents: hits after ${many.hits} ms, longest stall ${many.longestFrame} ms; ` +
  `over 100: ${few.hits} ms, ${few.longestFrame} ms; stall ratio ${ratio(many.longestFrame, few.longestFrame)} (goal: no stall over 100 ms)`);
fs.rmSync(process.env.E2E_WORK, { recursive: true, force: true });
