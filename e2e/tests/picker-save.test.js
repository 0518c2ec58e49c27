import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { startPicker } from '../lib/picker.js';

// The workbook's launch files: one material already chosen for cell B4 of sheet БД.
function launchFiles(tmp) {
  const data = path.join(tmp, 'zt-picker');
  fs.mkdirSync(data, { recursive: true });
  const files = {
    'ctx.tab': 'materials\tБД\tB4\t1\r\n',
    'catalog_materials.tab':
      'id\tname\tcategory\tdoctype\tdocnum\tdate\tunit\tvolume\r\n' +
      '1\tБетон В20\tБетон\tПаспорт\tПБ-1\t12.07.2023\tм³\t8\r\n' +
      '2\tАрматура А500С\tАрматура\tСертификат\t2933\t06.03.2022\tт\t3,2\r\n',
    'val_materials.txt': '[1]_(4)_Бетон В20;',
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(data, name), text);
}

// The Excel that started the picker: main window 100 of process 42 with one workbook pane, the
// workbook open under the path the picker was given. Every write lands in the journal.
function excelFixture(tmp, workbook, failures = []) {
  const file = path.join(tmp, 'excel.json');
  const journal = path.join(tmp, 'excel.jsonl');
  fs.writeFileSync(file, JSON.stringify({
    journal,
    windows: [
      { hwnd: 100, pid: 42, class: 'XLMAIN' },
      { hwnd: 101, pid: 42, class: 'EXCEL7', parent: 100 },
    ],
    workbooks: [{ fullName: workbook, sheets: ['БД'] }],
    failures,
  }));
  return { file, journal };
}

const journalOf = (file) =>
  fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];

const text = async (driver, css) => {
  const found = await driver.findElements(By.css(css));
  return found.length ? found[0].getText() : null;
};

// The picker closes its window after a save: the session ends with the program.
async function gone(driver) {
  try {
    await driver.getTitle();
    return false;
  } catch {
    return true;
  }
}

// A click whose save closes the window can lose its own answer with the window (WebKitWebDriver then
// answers an error for the click): it counts as done when the window goes.
async function clickClosing(driver, button) {
  try {
    await button.click();
  } catch (e) {
    await waitFor(() => gone(driver), 'the window to close after the click', 5000).catch(() => {
      throw e;
    });
  }
}

describe('saving choices from the zt_picker window into the Excel that started it', { timeout: 5 * 60 * 1000 }, () => {
  const start = (tmp, excel) =>
    startPicker({
      tmp,
      env: { ZT_PICKER_EXCEL: excel.file },
      args: ['--workbook', path.join(tmp, 'Книга.xlsm'), '--excel-hwnd', '100', '--excel-pid', '42',
        '--work-title', 'Плита перекрытия', '--act-sheet', 'БД', '--cell-title', 'A3'],
    });

  it('writes the chosen texts into their cells and closes the window', async () => {
    const tmp = tempDir('picker-save');
    launchFiles(tmp);
    const workbook = path.join(tmp, 'Книга.xlsm');
    const excel = excelFixture(tmp, workbook);
    const picker = await start(tmp, excel);
    try {
      const { driver } = picker;
      await waitFor(async () => (await text(driver, '.buf-head__count')) === '1 позиция', 'the chosen material');
      await clickClosing(driver, await driver.findElement(By.xpath("//div[@class='buf-footer']/button[text()='Сохранить']")));
      await waitFor(() => gone(driver), 'the window to close after the save');
      const journal = journalOf(excel.journal);
      const cells = journal.map((w) => `${w.sheet}!${w.address} ${w.member} ${w.type}`);
      assert.deepEqual(cells.sort(), ['БД!A3 Value VT_BSTR', 'БД!B4 Value VT_BSTR']);
      for (const w of journal) assert.equal(w.workbook, workbook);
      assert.match(journal.find((w) => w.address === 'B4').value, /Бетон В20/);
      assert.equal(journal.find((w) => w.address === 'A3').value, 'Плита перекрытия');
      // Each write left its start line in the picker's log.
      const log = fs.readFileSync(path.join(tmp, 'zt-picker', 'com-debug.log'), 'utf8');
      assert.equal(log.match(/ \| write_cell start binding=ExcelBinding \{ hwnd: 100, pid: 42 \}/g).length, 2);
    } finally {
      await picker.stop().catch(() => {});
    }
  });

  it('says so when Excel refuses a write and keeps the choice on screen for another try', async () => {
    const tmp = tempDir('picker-save-busy');
    launchFiles(tmp);
    const workbook = path.join(tmp, 'Книга.xlsm');
    // Excel is in cell-edit mode: the write into B4 is rejected.
    const excel = excelFixture(tmp, workbook, [{ call: 'put Value', code: '0x8001010A', cell: 'B4' }]);
    const picker = await start(tmp, excel);
    try {
      const { driver } = picker;
      await waitFor(async () => (await text(driver, '.buf-head__count')) === '1 позиция', 'the chosen material');
      const saveButton = () => driver.findElement(By.xpath("//div[@class='buf-footer']/button[text()='Сохранить']"));
      await (await saveButton()).click();
      const error = await waitFor(() => text(driver, '.picker__error'), 'the error line');
      assert.equal(error,
        'Ошибка записи в Excel [materials; лист "БД"; ячейка "B4"]: Excel сейчас не принимает запись: возможно, ' +
        'открыт режим ввода ячейки или диалог. Завершите ввод в Excel клавишей Enter или Esc либо закройте диалог, ' +
        'затем снова нажмите «Сохранить» в picker. Выбор остаётся в окне. (0x8001010A)');
      assert.equal(await text(driver, '.buf-head__count'), '1 позиция');
      assert.deepEqual(journalOf(excel.journal), []);
      await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      await screenshot('picker-save-refused.png');

      // The user finished the cell edit in Excel: the next save goes through.
      excelFixture(tmp, workbook);
      await clickClosing(driver, await saveButton());
      await waitFor(() => gone(driver), 'the window to close after the second save');
      assert.deepEqual(journalOf(excel.journal).map((w) => w.address).sort(), ['A3', 'B4']);
    } finally {
      await picker.stop().catch(() => {});
    }
  });
});
