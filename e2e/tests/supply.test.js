// Dates on a card and on its supply, the confirmation of an incoming supply and the deletion of
// a document, in the real window, checked against the store and the project's files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, settle, startWithOneCard, stored } from '../lib/everyday.js';

describe('dates, supply confirmation and deletion', () => {
  let app;
  let project;
  const textOf = (css) => inPage(app.driver, `return document.querySelector(${JSON.stringify(css)})?.innerText ?? null;`);
  const shell = (key) => inPage(app.driver, `return document.querySelector('.wf-shell').dataset.${key};`);
  const documents = () => stored(project.projectDir, 'list_documents', { groupId: project.doc.group_id });
  const typeDate = async (scope, day, month, year, key = Key.ENTER) => {
    await (await scope.findElement(By.css('button[aria-label="Редактировать дату"]'))).click();
    const part = (label) => scope.findElement(By.css(`input[aria-label="${label}"]`));
    await (await part('День')).sendKeys(day);
    await (await part('Месяц')).sendKeys(month);
    await (await part('Год')).sendKeys(year, key);
  };
  // The menu is drawn anew while it opens: the item is taken once it stays put.
  // The card and its buttons are drawn again when a reload lands, so an element found a moment ago can
  // be gone by the time it is clicked: find and click again until one click reaches it.
  const clickWhenThere = (locator, what) => waitFor(async () => {
    try {
      await app.driver.findElement(locator).click();
      return true;
    } catch (e) {
      if (e.name === 'StaleElementReferenceError' || e.name === 'NoSuchElementError') return false;
      throw e;
    }
  }, what);
  const chooseInMenu = async (menu, text) => {
    await clickWhenThere(By.css(`button[aria-label="${menu}"]`), `the menu ${menu}`);
    await clickWhenThere(By.xpath(`//*[@role='menuitem'][normalize-space()='${text}']`), `the menu item ${text}`);
  };

  before(async () => {
    ({ project, app } = await startWithOneCard());
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('stores a date typed on the card as year-month-day, and refuses an impossible one', async () => {
    const { driver } = app;
    await driver.findElement(By.css('.wf-doc-row')).click();
    const from = () => driver.findElement(By.css('.wf-doc-row .wf-doc-date-grp'));
    await typeDate(await from(), '05', '03', '2025');
    await waitFor(() => documents()[0].doc_date_from === '2025-03-05', 'the stored date');
    await waitFor(async () => (await textOf('.wf-doc-row .wf-doc-date-grp')).includes('05.03.2025'), 'the date shown');

    await typeDate(await from(), '31', '02', '2025');
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row .ui-date.is-invalid'))).length === 1, 'the refusal');
    // Escape in the editor, where the refusal left the focus, gives the stored date back.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await textOf('.wf-doc-row .wf-doc-date-grp')).includes('05.03.2025'), 'the stored date back');
    assert.equal(documents()[0].doc_date_from, '2025-03-05');
  });

  it('stores the supply\'s received date', async () => {
    const card = await app.driver.findElement(By.css('.wf-supply-info'));
    await typeDate(card, '01', '12', '2024');
    await waitFor(
      () => stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' })[0].received_date === '2024-12-01',
      'the stored received date',
    );
    await settle(app.driver);
    await screenshot('supply-dates.png');
  });

  it('confirms an incoming supply: its files move to its own folder and the card follows', async () => {
    const { driver } = app;
    // Imported while the window runs, the supply stays incoming until it is confirmed.
    const files = tempDir('incoming-files');
    const picture = path.join(files, 'Сертификат.png');
    fs.writeFileSync(picture, PNG);
    const [[doc]] = answers(
      driverCall(project.projectDir, [
        { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [picture], intent: 'one_group' } },
      ]),
    );
    const incoming = path.join(project.projectDir, '3_Материалы', '_Входящие');
    const inInbox = () => fs.readdirSync(incoming).filter((f) => f.startsWith(doc.id));
    assert.equal(inInbox().length, 1);

    // Another tab and back reloads the section with the new supply.
    await driver.findElement(By.xpath("//button[contains(@class,'wf-section-tab')][normalize-space()='Схемы']")).click();
    await waitFor(async () => (await shell('section')) === '1_Схемы', 'the schemes');
    await driver.findElement(By.xpath("//button[contains(@class,'wf-section-tab')][normalize-space()='Материалы']")).click();
    const item = By.css(`.wf-supply[data-supply-drop-id="${doc.group_id}"]`);
    await waitFor(async () => (await driver.findElements(item)).length === 1, 'the incoming supply');
    await driver.findElement(item).click();
    await waitFor(async () => (await shell('group')) === doc.group_id, 'the incoming supply chosen');
    await chooseInMenu('Действия поставки', 'Подтвердить поставку');

    await waitFor(() => inInbox().length === 0, 'the file out of the incoming folder');
    const moved = fs
      .readdirSync(path.join(project.projectDir, '3_Материалы'))
      .filter((d) => d !== '_Входящие' && fs.readdirSync(path.join(project.projectDir, '3_Материалы', d)).some((f) => f.includes('Сертификат')));
    assert.equal(moved.length, 1, JSON.stringify(moved));
    assert.equal(await shell('group'), doc.group_id);
    await waitFor(async () => (await shell('document')) === doc.id, 'its document chosen');
    // The confirmed supply is offered no confirmation any more.
    await clickWhenThere(By.css('button[aria-label="Действия поставки"]'), 'the supply menu');
    const items = await inPage(driver, "return [...document.querySelectorAll('[role=menuitem]')].map((e) => e.textContent);");
    assert.ok(items.includes('Распознать все') && !items.includes('Подтвердить поставку'), JSON.stringify(items));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    const group = stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' }).find((g) => g.id === doc.group_id);
    assert.equal(group.is_incoming, false);
    const [page] = stored(project.projectDir, 'get_document_pages', { docId: doc.id });
    assert.ok(fs.existsSync(page.stored_path) && page.stored_path.includes(`/3_Материалы/${moved[0]}/`), page.stored_path);
  });

  it('deletes a document only after its confirmation, with its file', async () => {
    const { driver } = app;
    const [page] = stored(project.projectDir, 'get_document_pages', { docId: (await shell('document')) });
    const dialogTitle = () => inPage(driver, "return document.querySelector('.ui-modal__title')?.textContent ?? null;");
    await chooseInMenu('Действия документа', 'Удалить');
    await waitFor(async () => (await dialogTitle()) === 'Удалить документ?', 'the confirmation');
    await clickWhenThere(By.xpath("//div[contains(@class,'ui-modal__footer')]//button[normalize-space()='Отмена']"), 'Отмена');
    await waitFor(async () => (await dialogTitle()) === null, 'the dialog closed');
    assert.equal(fs.existsSync(page.stored_path), true);
    assert.equal((await driver.findElements(By.css('.wf-doc-row'))).length, 1);

    await chooseInMenu('Действия документа', 'Удалить');
    await waitFor(async () => (await dialogTitle()) === 'Удалить документ?', 'the confirmation again');
    await clickWhenThere(By.xpath("//div[contains(@class,'ui-modal__footer')]//button[normalize-space()='Удалить']"), 'Удалить');
    await waitFor(async () => (await driver.findElements(By.css('.wf-doc-row'))).length === 0, 'no card');
    assert.equal(fs.existsSync(page.stored_path), false);
    assert.deepEqual(stored(project.projectDir, 'list_documents', { groupId: await shell('group') }), []);
  });
});
