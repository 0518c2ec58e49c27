// The quobel workspace in the real window, each figure against the same step on a small case in
// the same run:
//   start-up      from starting quobel to the workspace painted with its data, against a reload
//                 of the page in the running window (the program's own start is the difference)
//   large group   choosing a group of N documents (pictures and PDFs, alternating) until its first
//                 10 cards are in the list (usable) and until every card is, and the longest
//                 stall meanwhile, against a group of 3
//   long PDF      choosing a PDF of P pages until its chosen page is drawn, and again after one
//                 zoom step, against a one-page PDF
//   search        typing a 10-character query over D documents, the longest stall, against 100
// Goals: the painted workspace within 1.2 s of the start, the list usable within 1 s, no stall
// longer than 100 ms, the current page within 1 s.
// Run by hand under an X server, from the repository (the e2e npm packages must be installed):
//   QUOBEL_BIN=build/bin/quobel QUOBEL_DRIVER_BIN=build/bin/quobel-driver node bench/workspace_bench.mjs \
//     [--docs 300] [--pdf-mb 5] [--pages 100] [--search-docs 10000] [--runs 3] [--only startup,group,pdf,search]
// Each figure is taken --runs times; the median is printed with the spread (lowest..highest).
// Run it inside a D-Bus session (`dbus-run-session -- node bench/…`), as a desktop session is:
// without one GTK launches a bus of its own at every start, about 0.6 s of the start-up here.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log('note: no D-Bus session; the start-up includes launching one (run under dbus-run-session)');
}
const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { By, Key } = require('selenium-webdriver');

const options = { docs: 300, 'pdf-mb': 5, pages: 100, 'search-docs': 10000, runs: 3, only: 'startup,group,pdf,search' };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  options[key] = key === 'only' ? process.argv[i + 1] : Number(process.argv[i + 1]);
}
const parts = new Set(options.only.split(','));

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

// The age of the process running `binary`, read from /proc (clock ticks since boot against the
// uptime now), turned into the wall-clock time it started at.
function processStart(binary) {
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let exe;
    try {
      exe = fs.readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (exe !== binary) continue;
    const now = Date.now();
    const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
    const hz = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
    return now - (uptime - ticks / hz) * 1000;
  }
  throw new Error(`no process runs ${binary}`);
}

// The page's own start-up marks on the wall clock: the page's navigation, its HTML in, the
// bundle running, the project's data in, the workspace painted.
const pageMarks = (driver) =>
  inPage(driver, `
    await new Promise((resolve) => {
      const check = () => (performance.getEntriesByName('quobel:painted').length ? resolve() : setTimeout(check, 10));
      check();
    });
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
    const nav = performance.getEntriesByType('navigation')[0];
    return { origin: performance.timeOrigin, html: nav ? nav.responseEnd : null, script: at('quobel:script'),
             data: at('quobel:data'), painted: at('quobel:painted') };`);

// Start-up: the program's start to the painted workspace, with its steps, against a reload of
// the page in the running window.
async function startUp() {
  const projectDir = tempDir('startup');
  return withApp(projectDir, async (driver) => {
    const started = processStart(path.join(projectDir, 'quobel'));
    const marks = await pageMarks(driver);
    const wall = (t) => Math.round(marks.origin + t - started);
    const cold = {
      page: Math.round(marks.origin - started),
      html: wall(marks.html),
      script: wall(marks.script),
      data: wall(marks.data),
      painted: wall(marks.painted),
    };
    // The frame rate of the window while a spinner turns, as the view delivers animation frames.
    const fps = await inPage(driver, `
      const spinner = document.createElement('div');
      spinner.style.cssText = 'position:fixed;left:8px;top:8px;width:24px;height:24px;background:#1e68f5;z-index:99999';
      spinner.animate([{ transform: 'rotate(0deg)' }, { transform: 'rotate(360deg)' }], { duration: 900, iterations: Infinity });
      document.body.append(spinner);
      let frames = 0;
      const start = performance.now();
      await new Promise((resolve) => {
        const tick = () => { frames++; if (performance.now() - start < 2000) requestAnimationFrame(tick); else resolve(); };
        requestAnimationFrame(tick);
      });
      spinner.remove();
      return Math.round(frames / ((performance.now() - start) / 1000));`);
    await driver.navigate().refresh();
    const again = await pageMarks(driver);
    return { cold, reload: Math.round(again.painted), fps };
  });
}

// Choosing the first group until its N cards are in the list, and the longest stall meanwhile.
function largeGroupProject(count, pdfBytes) {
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
  return { projectDir, count, empty, full };
}
async function largeGroup({ projectDir, count, empty, full }) {
  return withApp(projectDir, async (driver) => {
    const item = (group) => By.css(`.wf-supply[data-supply-drop-id="${group.id}"]`);
    await waitFor(async () => (await driver.findElements(item(empty))).length === 1, 'the empty group', 60000);
    await driver.findElement(item(empty)).click();
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length === 0, 'no cards');
    // When the first screen of cards is in (the list can be used), then every card; the stalls
    // are followed for 2 s more, while the thumbnails fill in.
    await inPage(driver, `const f = window.__firstScreen = { start: null, at: null };
      document.addEventListener('click', () => { f.start ??= performance.now(); }, { capture: true });
      const id = setInterval(() => {
        if (f.start !== null && document.querySelectorAll('.wf-doc-row').length >= ${Math.min(count, 10)}) {
          f.at = performance.now() - f.start;
          clearInterval(id);
        }
      }, 5);`);
    await watch(driver, 'click', `document.querySelectorAll('.wf-doc-row').length === ${count}`, 2000);
    await driver.findElement(item(full)).click();
    const { until, longest, gaps } = await watched(driver, `${count} cards`);
    const first = await inPage(driver, 'return Math.round(window.__firstScreen.at);');
    return { usable: first, all: until, longestFrame: longest, gaps };
  });
}

// Choosing a PDF until its first page is drawn, then one zoom step until it is drawn again.
function longPdfProject(pages, bytes) {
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
  return projectDir;
}
async function longPdf(projectDir) {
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
    // Where the time went: the preview's own marks, from the click.
    const steps = await inPage(driver, `const w = window.__watch;
      const at = (s) => performance.getEntriesByName('quobel:preview-' + s)[0]?.startTime;
      return Object.fromEntries(['asked', 'answer', 'bytes', 'opened', 'drawn'].map((s) => [s, at(s) === undefined ? null : Math.round(at(s) - w.start)]));`);
    const width = await inPage(driver, drawnFirst);
    await watch(driver, 'click', `${drawn} > ${width}`);
    await driver.findElement(By.css('.wf-preview-tools button[aria-label="Увеличить"]')).click();
    const zoomed = await watched(driver, 'the larger page');
    return { shown: first.until, zoomed: zoomed.until, longest: Math.max(first.longest, zoomed.longest), steps };
  });
}

// Typing a 10-character query into the search: the longest stall until the hits are shown.
function searchProject(count) {
  return project(`search-${count}`, (files) => {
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
}
async function search(projectDir, groupSize) {
  return withApp(projectDir, async (driver) => {
    // The list of the first group (each import batch is a group) is settled first: the typing is
    // what is measured, not the list still coming in.
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length === groupSize, 'the cards', 120000);
    const input = await driver.findElement(By.css('.wf-search input'));
    await watch(driver, 'keydown', "document.querySelectorAll('.wf-search-result').length > 0");
    await input.sendKeys('Паспорт ка');
    const { until, longest, gaps } = await watched(driver, 'the hits');
    return { hits: until, longestFrame: longest, gaps };
  });
}

const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : '—');
// Each figure of `runs` runs: its median and, with more than one run, the spread.
async function repeated(measure) {
  const runs = [];
  for (let i = 0; i < options.runs; i++) runs.push(await measure());
  const pick = (get) => {
    const values = runs.map(get).sort((a, b) => a - b);
    const median = values[Math.floor((values.length - 1) / 2)];
    return { median, text: values.length > 1 ? `${median} (${values[0]}..${values[values.length - 1]})` : `${median}` };
  };
  pick.each = (get) => runs.map(get);
  return pick;
}
// The longest stalls of each run as "length@began" (ms, began counted from the step's start).
const stallsOf = (pick) => pick.each((r) => r.gaps.map(([at, length]) => `${length}@${at}`).join(' ')).join('; ');

if (parts.has('startup')) {
  const boot = await repeated(startUp);
  const cold = boot((r) => r.cold.painted);
  const reload = boot((r) => r.reload);
  console.log(`start-up: ${cold.text} ms; reload of the page: ${reload.text} ms; ratio ${ratio(cold.median, reload.median)} (goal: start-up under 1200 ms)`);
  console.log(`  from the process start: page navigation ${boot((r) => r.cold.page).text}, its HTML ${boot((r) => r.cold.html).text}, ` +
    `the bundle running ${boot((r) => r.cold.script).text}, the data in ${boot((r) => r.cold.data).text}, painted ${cold.text} ms`);
  console.log(`  frames per second with an animation running: ${boot((r) => r.fps).text}`);
}
if (parts.has('group')) {
  const smallProject = largeGroupProject(3, options['pdf-mb'] * 1e6);
  const largeProject = largeGroupProject(options.docs, options['pdf-mb'] * 1e6);
  const small = await repeated(() => largeGroup(smallProject));
  const large = await repeated(() => largeGroup(largeProject));
  console.log(`group of ${options.docs}: list usable (first 10 cards) ${large((r) => r.usable).text} ms, every card ${large((r) => r.all).text} ms, ` +
    `longest stall ${large((r) => r.longestFrame).text} ms; ` +
    `group of 3: ${small((r) => r.usable).text} ms, ${small((r) => r.longestFrame).text} ms; ` +
    `ratio ${ratio(large((r) => r.usable).median, small((r) => r.usable).median)} (goals: under 1000 ms, no stall over 100 ms)`);
  console.log(`  longest stalls of each run of ${options.docs} (length@began, ms from the click): ${stallsOf(large)}`);
}
if (parts.has('pdf')) {
  const oneProject = longPdfProject(1, 300 * 1024);
  const longProject = longPdfProject(options.pages, options.pages * 300 * 1024);
  const one = await repeated(() => longPdf(oneProject));
  const long = await repeated(() => longPdf(longProject));
  console.log(`PDF of ${options.pages} pages: first page ${long((r) => r.shown).text} ms, after a zoom step ${long((r) => r.zoomed).text} ms; ` +
    `longest stall ${long((r) => r.longest).text} ms; one page: ${one((r) => r.shown).text} ms, ${one((r) => r.zoomed).text} ms; ` +
    `ratio ${ratio(long((r) => r.shown).median, one((r) => r.shown).median)} and ${ratio(long((r) => r.zoomed).median, one((r) => r.zoomed).median)} (goal: under 1000 ms)`);
  const steps = (pick) => ['asked', 'answer', 'bytes', 'opened', 'drawn'].map((s) => `${s} ${pick((r) => r.steps[s] ?? -1).median}`).join(', ');
  console.log(`  steps from the click (median ms): ${options.pages} pages: ${steps(long)}; one page: ${steps(one)}`);
}
if (parts.has('search')) {
  const fewProject = searchProject(100);
  const manyProject = searchProject(options['search-docs']);
  const few = await repeated(() => search(fewProject, 100));
  const many = await repeated(() => search(manyProject, Math.min(options['search-docs'], 1000)));
  console.log(`search over ${options['search-docs']} documents: hits after ${many((r) => r.hits).text} ms, longest stall ${many((r) => r.longestFrame).text} ms; ` +
    `over 100: ${few((r) => r.hits).text} ms, ${few((r) => r.longestFrame).text} ms; ` +
    `stall ratio ${ratio(many((r) => r.longestFrame).median, few((r) => r.longestFrame).median)} (goal: no stall over 100 ms)`);
  console.log(`  longest stalls of each run over ${options['search-docs']} (length@began, ms from the first key): ${stallsOf(many)}`);
}
fs.rmSync(process.env.E2E_WORK, { recursive: true, force: true });
