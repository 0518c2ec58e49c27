import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { centreOf, xdo } from '../lib/desktop.js';
import { startPicker } from '../lib/picker.js';
import { resizeTo, settle } from '../lib/picker-layout.js';

// Launch files of the kind the workbook writes before it starts the picker.
function launchFiles(tmp) {
  const data = path.join(tmp, 'zt-picker');
  fs.mkdirSync(data, { recursive: true });
  const files = {
    'ctx.tab': 'materials\tБД\tB4\t1\r\nschemas\tБД\tC4\t0\r\n',
    'catalog_materials.tab':
      'id\tname\tcategory\tdoctype\tdocnum\tdate\tunit\tvolume\r\n' +
      '1\tБетон В20\tБетон\tПаспорт\tПБ-1\t12.07.2023\tм³\t8\r\n' +
      '2\tАрматура А500С\tАрматура\tСертификат\t2933\t06.03.2022\tт\t3,2\r\n' +
      '3\tКирпич керамический\tКирпич\tСертификат\tКР-077\t11.08.2023\tшт\t120\r\n',
    // What other acts already took.
    'acts_materials.tab': 'id\tvolume\r\n3\t20\r\n',
    'val_materials.txt': '[1]_(4)_Бетон В20;',
    'catalog_schemas.tab': 'id\tname\tdoctype\tdate\r\nИС-04\tСхема армирования\tИсполнительная схема\t22.03.2024\r\n',
    'val_schemas.txt': '',
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(data, name), text);
  return data;
}

const text = async (driver, css) => {
  const found = await driver.findElements(By.css(css));
  return found.length ? found[0].getText() : null;
};

describe('the picker page in the zt_picker window', () => {
  it('loads the act once, picks, searches, measures, edits the header and asks before a cancel loses it', async () => {
    const tmp = tempDir('picker-page');
    const data = launchFiles(tmp);
    const picker = await startPicker({
      tmp,
      args: ['--workbook', path.join(tmp, 'Книга.xlsm'), '--work-title', 'Плита перекрытия', '--act-type', 'АОСР',
        '--final-number', '7', '--act-date', '25.03.2024', '--act-sheet', 'БД', '--cell-title', 'A3'],
    });
    try {
      const { driver } = picker;
      await waitFor(async () => (await text(driver, '.picker__count-top')) === 'Найдено 2 позиции', 'the loaded catalogue');
      // load_data read the launch files once and removed them.
      assert.deepEqual(fs.readdirSync(data), []);
      assert.equal(await text(driver, '.meta-chip--num'), '№ 7 от 25.03.2024');
      assert.equal(await text(driver, '.meta-text'), 'Плита перекрытия');
      const volume = await driver.findElement(By.css('.buf-item .buf-item__vol-input'));
      assert.equal(await volume.getAttribute('value'), '4');
      // The search field has the focus: typing goes straight into it.
      const search = await driver.switchTo().activeElement();
      assert.equal(await search.getAttribute('placeholder'), 'Поиск…');
      await search.sendKeys('шт');
      await waitFor(async () => (await text(driver, '.picker__count-top')) === 'Найдено 1 позиция', 'the search');

      await driver.findElement(By.css('.picker__left .card')).click();
      await waitFor(async () => (await text(driver, '.buf-head__count')) === '2 позиции', 'the item in the act');
      const brick = await driver.findElement(By.xpath("//div[contains(@class,'buf-item')][.//span[text()='Кирпич керамический']]"));
      await brick.findElement(By.css('.buf-item__vol-input')).sendKeys('150');
      assert.equal(await text(driver, '.buf-item__warn'), 'превышение!');
      await brick.findElement(By.css('.buf-item__all-vol')).click();
      assert.equal(await brick.findElement(By.css('.buf-item__vol-input')).getAttribute('value'), '100');
      assert.equal(await brick.findElement(By.css('.buf-item__vol-unit')).getText(), 'из 120 шт');

      await driver.findElement(By.css('.picker__meta')).click();
      const axes = await driver.findElement(By.xpath("//label[span[text()='Оси']]/input"));
      await axes.sendKeys('в осях 1–4');
      await driver.findElement(By.xpath("//button[text()='Готово']")).click();
      assert.equal(await text(driver, '.meta-chip--axes'), 'в осях 1–4');
      await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      await screenshot('picker-page-picked.png');

      await driver.findElement(By.xpath("//div[@class='buf-footer']/button[text()='Отмена']")).click();
      const question = await driver.findElement(By.css('.modal--sm'));
      assert.match(await question.getText(), /Данные были изменены\. Сохранить перед закрытием\?/);
      await screenshot('picker-page-unsaved.png');
      await question.findElement(By.xpath(".//button[text()='Отмена']")).click();
      assert.equal((await driver.findElements(By.css('.modal--sm'))).length, 0);
      assert.equal(await text(driver, '.buf-head__count'), '2 позиции');
    } finally {
      await picker.stop();
    }
  });

  it('fills the representatives\' slots in people mode and marks who does not suit the act date', async () => {
    const tmp = tempDir('picker-people');
    const data = path.join(tmp, 'zt-picker');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'ctx.tab'), 'people\tАкты\tX3\t1\r\n');
    fs.writeFileSync(path.join(data, 'people_ctx.tab'), 'СК Заказчика\tАкты\tX3\t1\r\nПодрядчик\tАкты\tAB3\t0\r\n');
    fs.writeFileSync(path.join(data, 'catalog_people.tab'),
      'id\trole\tfio\tposition\torg\tmandate\tstartDate\tendDate\r\n' +
      '1\tСК Заказчика\tСоколов Андрей Викторович\tИнженер\tАО «Заказчик»\tприказ № 1 от 15.09.21\t15.09.2021\t\r\n' +
      '4\tПодрядчик\tКузнецов Павел Андреевич\tПрораб\tООО «Подряд»\tприказ № 15 от 10.03.24\t10.03.2024\t\r\n' +
      '5\tПодрядчик\tЛебедев Олег Ильич\tПрораб\tООО «Подряд»\tприказ № 20 от 01.04.24\t01.04.2024\t\r\n');
    fs.writeFileSync(path.join(data, 'people_val_0.txt'), '[1]_Соколов Андрей Викторович');
    const picker = await startPicker({ tmp, args: ['--mode', 'people', '--workbook', path.join(tmp, 'Книга.xlsm'), '--act-date', '25.03.2024'] });
    try {
      const { driver } = picker;
      await waitFor(async () => (await text(driver, '.picker__count-top')) === 'Найдено 2 позиции', 'the representatives');
      // Texts are read as shown: after the first frames are on screen.
      await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      // One-line texts cut with an ellipsis are read from the page, not from the driver's view.
      const lines = (css) => inPage(driver, `return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
      assert.deepEqual(await lines('.buf-head__title'), ['Представители в акте']);
      assert.equal(await text(driver, '.buf-head__count'), '1 представитель');
      const late = await driver.findElement(By.xpath("//button[contains(@class,'card')][.//span[text()='Лебедев Олег Ильич']]"));
      assert.match(await late.getAttribute('class'), /is-invalid/);
      await driver.findElement(By.xpath("//button[contains(@class,'card')][.//span[text()='Кузнецов Павел Андреевич']]")).click();
      await waitFor(async () => (await text(driver, '.buf-head__count')) === '2 представителя', 'the second slot');
      assert.deepEqual(await lines('.people-slot.is-filled .people-slot__role'), ['Соколов Андрей Викторович', 'Кузнецов Павел Андреевич']);
      await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      await screenshot('picker-page-people.png');
    } finally {
      await picker.stop();
    }
  });

  it('shows the launch-required screen when the workbook left no launch files', async () => {
    const picker = await startPicker({ args: ['--workbook', '/w/Книга.xlsm'] });
    try {
      const { driver } = picker;
      await waitFor(async () => (await text(driver, '.launch-required__title')) === 'Запустите из Excel', 'the screen');
      await screenshot('picker-page-launch-required.png');
    } finally {
      await picker.stop();
    }
  });
  it('opens each kind\'s list at its top, not at the offset another kind was left at', async () => {
    const tmp = tempDir('picker-kinds');
    const data = path.join(tmp, 'zt-picker');
    fs.mkdirSync(data, { recursive: true });
    // Four long catalogues; one material chosen, so the materials open with their groups open.
    const catalogue = (header, row) => `${[header, ...Array.from({ length: 150 }, (_, i) => row(i + 1))].join('\r\n')}\r\n`;
    const documents = (what) => catalogue('id\tname\tdoctype\tdate', (i) => `${what}-${i}\t${what} ${i}\tТип ${i % 6}\t0${1 + (i % 9)}.03.2024`);
    const files = {
      'ctx.tab': 'materials\tБД\tB4\t1\r\nschemas\tБД\tC4\t0\r\nprotocols\tБД\tD4\t0\r\nrd\tБД\tE4\t0\r\n',
      'catalog_materials.tab': catalogue('id\tname\tcategory\tdoctype\tdocnum\tdate\tunit\tvolume',
        (i) => `${i}\tМатериал ${i}\tКатегория ${i % 7}\tПаспорт\tП-${i}\t01.0${1 + (i % 9)}.2023\tт\t10`),
      'val_materials.txt': '[1]_(1)_Материал 1;',
      'catalog_schemas.tab': documents('Схема'),
      'val_schemas.txt': '',
      'catalog_protocols.tab': documents('Протокол'),
      'val_protocols.txt': '',
      'catalog_rd.tab': documents('Лист'),
      'val_rd.txt': '',
    };
    for (const [name, body] of Object.entries(files)) fs.writeFileSync(path.join(data, name), body);
    const picker = await startPicker({ tmp, args: ['--workbook', path.join(tmp, 'Книга.xlsm'), '--act-date', '25.03.2024'] });
    try {
      const { driver } = picker;
      await resizeTo(driver, 1280, 800);
      const list = '.picker__left .col__body';
      await waitFor(() => inPage(driver, `return document.querySelector('${list}').scrollHeight > 3000;`), 'the long list of materials');
      // The offset the list had when the kind's title first came out, before anything was painted.
      const openKind = async (label, title) => {
        const offset = inPage(driver, `
          const head = document.querySelector('.picker__db-title');
          await new Promise((resolve) => {
            if (head.textContent === arguments[0]) resolve();
            else new MutationObserver(() => head.textContent === arguments[0] && resolve()).observe(head, { subtree: true, childList: true, characterData: true });
          });
          return document.querySelector('${list}').scrollTop;`, title);
        const tab = await centreOf(driver, `.picker__nav-tab:nth-child(${['Материалы', 'Исп. схемы', 'Протоколы', 'Рабочая док.'].indexOf(label) + 1})`);
        xdo('mousemove', tab.x, tab.y);
        xdo('click', 1);
        const at = await offset;
        await settle(driver);
        return at;
      };
      const scrollTo = async (top) => {
        await inPage(driver, `const l = document.querySelector('${list}'); l.scrollTop = arguments[0];
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); `, top);
        assert.equal(await inPage(driver, `return document.querySelector('${list}').scrollTop;`), top);
      };
      await scrollTo(1500);
      const offsets = { 'Исп. схемы': await openKind('Исп. схемы', 'База исполнительных схем') };
      await screenshot('picker-kind-switch-schemes-at-top.png');
      await scrollTo(700);
      offsets['Протоколы'] = await openKind('Протоколы', 'База протоколов испытаний');
      offsets['Рабочая док.'] = await openKind('Рабочая док.', 'База рабочей документации');
      await scrollTo(900);
      offsets['Материалы'] = await openKind('Материалы', 'База материалов');
      assert.deepEqual(offsets, { 'Исп. схемы': 0, 'Протоколы': 0, 'Рабочая док.': 0, 'Материалы': 0 });
      // The first group's header is the first thing in view.
      const first = await inPage(driver, `const l = document.querySelector('${list}').getBoundingClientRect();
        const h = document.querySelector('${list} .group__header').getBoundingClientRect(); return h.top >= l.top && h.top - l.top < 20;`);
      assert.equal(first, true);
    } finally {
      await picker.stop();
    }
  });
});
