import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { artifacts, colourCount, inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { startPicker } from '../lib/picker.js';

// A .docx template whose act-number placeholder is split over two runs.
function writeTemplate(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const document =
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' +
    '<w:p><w:r><w:t>Акт № {Номер </w:t></w:r><w:r><w:t>акта}: {Объект}</w:t></w:r></w:p></w:body></w:document>';
  const parts = {
    '[Content_Types].xml':
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    '_rels/.rels':
      '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
    'word/document.xml': document,
  };
  execFileSync('python3', ['-c', [
    'import json, sys, zipfile',
    'parts = json.loads(sys.stdin.read())',
    'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:',
    '    [z.writestr(name, data) for name, data in parts.items()]',
  ].join('\n'), file], { input: JSON.stringify(parts) });
}

// The story's text as a reader of the package sees it.
function documentText(file) {
  return execFileSync('python3', ['-c', [
    'import re, sys, zipfile',
    'xml = zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode()',
    'print("".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", xml)))',
  ].join('\n'), file], { encoding: 'utf8' }).trim();
}

const panel = (driver) =>
  inPage(driver, `
    const q = (c) => document.querySelector(c);
    return q('.progress-panel') && { message: q('.progress__msg').textContent, bar: q('.progress__bar').style.width,
      error: q('.progress-panel').classList.contains('is-error'), done: q('.progress-panel').classList.contains('is-done') };`);

// Resolves in the page as soon as the panel's message satisfies the test, so a state that lasts
// only until the program ends is still seen.
const panelWhen = (driver, pattern) =>
  inPage(driver, `
    const re = new RegExp(arguments[0]);
    const msg = () => document.querySelector('.progress__msg');
    await new Promise((resolve) => {
      const check = () => msg() && re.test(msg().textContent) && (resolve(), true);
      if (!check()) new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    return { message: msg().textContent, bar: document.querySelector('.progress__bar').style.width,
      done: document.querySelector('.progress-panel').classList.contains('is-done') };`, pattern);

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

// Watches the X server for the act window from before the program starts: the moment it is first
// mapped (a picture of it is taken there and then, into `picture`) and the moment it is gone.
// Each is a line "mapped MS" or "gone MS", MS on the clock of Date.now().
function watchActWindow(picture) {
  const script = `
    id=
    while [ -z "$id" ]; do id=$(xdotool search --name '^Генерация акта$' 2>/dev/null | head -n1); [ -n "$id" ] || sleep 0.01; done
    until xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do sleep 0.01; done
    import -window "$id" "$1" 2>/dev/null
    echo "mapped $(date +%s%3N)"
    while xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do sleep 0.01; done
    echo "gone $(date +%s%3N)"`;
  const child = spawn('bash', ['-c', script, 'watch', picture], { stdio: ['ignore', 'pipe', 'inherit'] });
  const seen = {};
  const waiters = [];
  child.stdout.on('data', (d) => {
    for (const line of String(d).split('\n').filter(Boolean)) {
      const [what, at] = line.split(' ');
      seen[what] = Number(at);
    }
    for (const w of [...waiters]) w();
  });
  return {
    when: (what) => new Promise((resolve) => {
      const check = () => what in seen && (resolve(seen[what]), true);
      if (!check()) waiters.push(check);
    }),
    stop: () => child.kill(),
  };
}

// The page's process of the act window, found from the window's program.
function pageProcess() {
  const id = spawnSync('xdotool', ['search', '--name', '^Генерация акта$'], { encoding: 'utf8' }).stdout.trim().split('\n')[0];
  const program = spawnSync('xdotool', ['getwindowpid', id], { encoding: 'utf8' }).stdout.trim();
  const children = spawnSync('pgrep', ['-P', program], { encoding: 'utf8' }).stdout.trim().split('\n');
  const page = children.find((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'));
  assert.ok(page, `no page process among ${children.join(' ')} of ${program}`);
  return Number(page);
}

// An act run: the workbook's folder with the template, the act's values, and a Word that waits at
// the gate and fails the calls named in `failures`. `start()` starts the picker in act mode on it.
function actRun(name, tab, failures) {
  const tmp = tempDir(name);
  const book = tempDir(`${name}-book`);
  writeTemplate(path.join(book, '[Шаблоны]', 'АОСР.docx'));
  fs.mkdirSync(path.join(tmp, 'zt-picker'), { recursive: true });
  fs.writeFileSync(path.join(tmp, 'zt-picker', 'act.tab'), tab);
  const gate = path.join(tmp, 'word-may-open');
  const shellLog = path.join(tmp, 'shell.log');
  fs.writeFileSync(path.join(tmp, 'word.json'), JSON.stringify({ journal: path.join(tmp, 'word.jsonl'), gate, ...(failures && { failures }) }));
  const start = () =>
    startPicker({
      tmp,
      env: { ZT_PICKER_WORD: path.join(tmp, 'word.json'), ZT_PICKER_SHELL_LOG: shellLog },
      args: ['--mode', 'act', '--workbook', path.join(book, 'Книга.xlsm')],
    });
  return { tmp, book, gate, shellLog, start };
}

// An act run whose Word waits at the gate, its window watched from the start.
async function startWatchedAct(name) {
  const { gate, shellLog, start } = actRun(name, 'Номер акта\t7\r\n');
  const firstMap = path.join(artifacts, `${name}-at-first-map.png`);
  fs.mkdirSync(artifacts, { recursive: true });
  fs.rmSync(firstMap, { force: true });
  const watch = watchActWindow(firstMap);
  try {
    const picker = await start();
    return { picker, watch, gate, shellLog, firstMap };
  } catch (e) {
    watch.stop();
    throw e;
  }
}

describe('act mode of the zt_picker window', { timeout: 5 * 60 * 1000 }, () => {
  it('follows a real act run to its end and shows the new act', async () => {
    const { tmp, book, gate, shellLog, start } = actRun('picker-act', '\ufeffНомер акта\t7\r\nОбъект\tПлита П1\r\nid\t3\r\n');
    const picker = await start();
    try {
      const { driver } = picker;
      // Word has been asked to open the template and waits at the gate: the panel shows the step.
      await waitFor(() => lines(path.join(tmp, 'word.jsonl')).some((l) => l.includes('"call Open"')), 'Word opening the template');
      await waitFor(async () => (await panel(driver))?.message === 'Запуск Word...', 'the starting step');
      assert.deepEqual(await panel(driver), { message: 'Запуск Word...', bar: '20%', error: false, done: false });
      await screenshot('picker-act-running.png');

      const finished = panelWhen(driver, '^Готово');
      fs.writeFileSync(gate, '');
      assert.deepEqual(await finished, { message: 'Готово: АОСР_7.docx', bar: '100%', done: true });

      await waitFor(() => lines(shellLog).includes('exit\t0'), 'the program to end');
      const act = path.join(book, 'Акты_Vantre', 'АОСР_7.docx');
      assert.deepEqual(lines(shellLog), [`reveal\t/select,"${act}"`, 'exit\t0']);
      assert.equal(documentText(act), 'Акт № 7: Плита П1');
      assert.equal(fs.existsSync(path.join(tmp, 'zt-picker', 'act.tab')), false);
      assert.deepEqual(lines(path.join(tmp, 'word.jsonl')).map((l) => JSON.parse(l).call).slice(-3),
        ['call SaveAs2', 'call Close', 'call Quit']);
    } finally {
      await picker.stop().catch(() => {});
    }
  });

  it('shows why an act failed, then the error box, and ends with 1', async () => {
    // Word cannot save the act.
    const { tmp, book, gate, shellLog, start } = actRun('picker-act-failed', 'Номер акта\t8\n', [
      { call: 'call SaveAs2', code: '0x800A1066', description: 'Диск полон.' },
    ]);
    const picker = await start();
    const error = 'Word COM: Диск полон. (0x800A1066)';
    try {
      const { driver } = picker;
      await waitFor(async () => (await panel(driver))?.message === 'Запуск Word...', 'the starting step');
      const failed = panelWhen(driver, '^Word COM');
      fs.writeFileSync(gate, '');
      assert.deepEqual(await failed, { message: error, bar: '0%', done: false });
      assert.deepEqual(await panel(driver), { message: error, bar: '0%', error: true, done: false });
      assert.equal(await driver.findElement(By.css('.progress__hint')).getText(), 'Завершение...');
      await screenshot('picker-act-failed.png');
      await waitFor(() => lines(shellLog).includes('exit\t1'), 'the program to end');
      assert.deepEqual(lines(shellLog), [`error-box\tОшибка генерации акта (Vantre)\t${error}`, 'exit\t1']);
      // Word was told to quit; act.tab stays for another try and no act was left behind.
      assert.equal(lines(path.join(tmp, 'word.jsonl')).map((l) => JSON.parse(l).call).at(-1), 'call Quit');
      assert.equal(fs.existsSync(path.join(tmp, 'zt-picker', 'act.tab')), true);
      assert.deepEqual(fs.readdirSync(path.join(book, 'Акты_Vantre')), []);
    } finally {
      await picker.stop().catch(() => {});
    }
  });

  it('maps the act window only once its panel is painted, never blank', async () => {
    const { picker, watch, firstMap } = await startWatchedAct('picker-act-shown');
    try {
      await watch.when('mapped');
      // The picture taken the moment the window was first mapped: the panel with its text, its
      // sign and its bar, not one colour.
      const colours = colourCount(firstMap);
      assert.ok(colours >= 32, `the window was mapped showing ${colours} colours`);
      assert.equal(await inPage(picker.driver, "return document.querySelector('.progress__msg')?.textContent;"), 'Запуск Word...');
    } finally {
      watch.stop();
      await picker.stop().catch(() => {});
    }
  });

  it('keeps "Готово" on screen for its 2 s when the page shows it late', async () => {
    const { picker, watch, gate, shellLog } = await startWatchedAct('picker-act-done');
    try {
      const { driver } = picker;
      await watch.when('mapped');
      await waitFor(async () => (await panel(driver))?.message === 'Запуск Word...', 'the starting step');
      // When Готово comes out in the page, on the clock of Date.now().
      const shown = inPage(driver, `
        const seen = () => /^Готово/.test(document.querySelector('.progress__msg').textContent);
        await new Promise((resolve) => {
          if (!seen()) new MutationObserver(() => seen() && resolve()).observe(document.body, { subtree: true, childList: true, characterData: true });
          else resolve();
        });
        return Date.now();`);
      // A loaded machine: the page's process does not run while Word writes the act and "act-done"
      // is sent (the reveal follows it), nor for a second after.
      const page = pageProcess();
      process.kill(page, 'SIGSTOP');
      try {
        fs.writeFileSync(gate, '');
        await waitFor(() => lines(shellLog).some((l) => l.startsWith('reveal\t')), 'the act written and shown', 30000);
        await new Promise((r) => setTimeout(r, 1000));
      } finally {
        process.kill(page, 'SIGCONT');
      }
      const seenAt = await shown;
      await screenshot('picker-act-done-on-screen.png');
      const goneAt = await watch.when('gone');
      assert.ok(goneAt - seenAt >= 1950, `"Готово" was on screen for ${goneAt - seenAt} ms`);
      await waitFor(() => lines(shellLog).includes('exit\t0'), 'the program to end');
    } finally {
      watch.stop();
      await picker.stop().catch(() => {});
    }
  });
});
