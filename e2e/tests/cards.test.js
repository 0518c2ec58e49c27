import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { floatingWindows, xdo } from '../lib/desktop.js';
import { PNG, answers, settle, shellData, startAt1280, started, startWithOneCard, stored } from '../lib/everyday.js';

describe('groups and documents', () => {
  let app;
  let project;
  before(async () => {
    ({ project, app } = await startWithOneCard());
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('saves a typed type in its canonical form', async () => {
    const { driver } = app;
    await driver.findElement(By.css('.wf-doc-row')).click();
    await driver.findElement(By.css('.wf-doc-type .ui-edit__edit')).click();
    const input = await driver.findElement(By.css('.wf-doc-type input'));
    await input.sendKeys('паспорт   КАЧЕСТВА', Key.ENTER);
    await waitFor(
      () => stored(project.projectDir, 'list_documents', { groupId: project.doc.group_id })[0].doc_type === 'Паспорт качества',
      'the stored type',
    );
    await screenshot('cards-materials.png');
  });

  it('saves the supply volume as a number', async () => {
    const { driver } = app;
    const volume = await driver.findElement(By.css('input[placeholder="объём"]'));
    await volume.sendKeys('12,5 м3', Key.ENTER);
    await waitFor(
      () => stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' })[0].volume === 12.5,
      'the stored volume',
    );
  });

  it('verifies a recognised document', async () => {
    const { driver } = app;
    await driver.findElement(By.xpath("//button[normalize-space()='Подтвердить']")).click();
    await waitFor(
      () => stored(project.projectDir, 'list_documents', { groupId: project.doc.group_id })[0].status === 'verified',
      'the verified status',
    );
    await waitFor(async () => (await driver.findElements(By.xpath("//button[normalize-space()='Подтвердить']"))).length === 0, 'no verify button');
  });

  it('turns the page, and the turn is there after a restart', async () => {
    const { driver } = app;
    await driver.findElement(By.css('button[aria-label="Повернуть на 90°"]')).click();
    await waitFor(
      () => stored(project.projectDir, 'get_document_pages', { docId: project.doc.id })[0].rotation === 90,
      'the stored turn',
    );
    await app.stop();
    app = await startApp({ projectDir: project.projectDir });
    await started(app.driver);
    await waitFor(async () => {
      const found = await app.driver.findElements(By.css('button[aria-label="Повернуть на 90°"]'));
      return found.length === 1 && (await found[0].getAttribute('title')) === 'Поворот: 90°';
    }, 'the turn after the restart');
  });

  it('creates a group through the prompt under its default name', async () => {
    const { driver } = app;
    await driver.findElement(By.css('button[aria-label="Создать пустую группу"]')).click();
    const prompt = await waitFor(async () => {
      try {
        return await driver.switchTo().alert();
      } catch {
        return null;
      }
    }, 'the prompt');
    await prompt.accept();
    const d = new Date();
    const name = `Новая поставка ${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
    await waitFor(
      () => stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' }).some((g) => g.name === name),
      'the new group',
    );
    const group = stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' }).find((g) => g.name === name);
    await waitFor(
      async () => (await inPage(driver, "return document.querySelector('.wf-shell').dataset.group;")) === group.id,
      'the new group selected',
    ).catch(async (e) => {
      const seen = await inPage(driver, `return [document.querySelector('.wf-shell').dataset.group,
        document.querySelector('.wf-supply-panel').innerText, document.querySelector('.wf-error')?.innerText];`);
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    assert.deepEqual(
      await inPage(driver, "return [...document.querySelectorAll('.wf-supply.is-active .wf-supply__name')].map((e) => e.textContent);"),
      [name],
    );
    // The new group's (empty) list comes after its choice: wait for it rather than look at once.
    const empty = await waitFor(async () => (await driver.findElements(By.css('.wf-col--supply .catalog-empty-title')))[0], 'the empty list');
    assert.equal(await empty.getText(), 'Нет документов');
  });
});

// The type field's suggestions, driven by the real keyboard and pointer: the list is there while the
// field is being edited and gone as soon as it is left, however it is left, and no window of the
// program floats over the page after it.
describe("the type field's suggestion list", () => {
  let app;
  let projectDir;
  let first;
  let second;
  let otherGroup;
  before(async () => {
    projectDir = tempDir('suggestions-project');
    const files = tempDir('suggestions-files');
    const file = (name) => {
      const at = path.join(files, name);
      fs.writeFileSync(at, PNG);
      return at;
    };
    const [[a, b], [other], [report]] = answers(
      driverCall(projectDir, [
        { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [file('Паспорт 1.png'), file('Паспорт 2.png')], intent: 'one_group' } },
        { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [file('Накладная.png')], intent: 'one_group' } },
        { cmd: 'import_files', args: { sectionId: '2_Протоколы', filePaths: [file('Протокол.png')], intent: 'one_group' } },
      ]),
    );
    assert.ok(report);
    [first, second, otherGroup] = [a, b, other.group_id];
    app = await startAt1280({ projectDir });
  });
  after(async () => {
    if (app) await app.stop();
  });

  const driver = () => app.driver;
  // The list as the page shows it: its entries and its box, or null.
  const list = () => inPage(driver(), `const l = document.querySelector('.ui-suggestions');
    if (!l) return null;
    const r = l.getBoundingClientRect();
    return { items: [...l.querySelectorAll('[role="option"]')].map((o) => o.textContent), box: [r.left, r.top, r.right, r.bottom].map(Math.round) };`);
  const editor = (doc) => `[data-doc-drop-id="${doc.id}"] .wf-doc-type input`;
  const focused = () => inPage(driver(), "const el = document.activeElement; return el && el !== document.body ? el.outerHTML.slice(0, 80) : '';");
  // The first group shown and the document chosen, by the page's own clicks.
  const showCard = async (doc) => {
    if ((await shellData(driver())).section !== '3_Материалы') {
      await inPage(driver(), "[...document.querySelectorAll('.wf-section-tab')][0].click();");
      await waitFor(async () => (await shellData(driver())).section === '3_Материалы', 'the materials');
    }
    const group = 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`)';
    await waitFor(() => inPage(driver(), `return !!${group};`, doc.group_id), 'the group in the sidebar');
    await inPage(driver(), `${group}.click();`, doc.group_id);
    await waitFor(async () => (await inPage(driver(), 'return !!document.querySelector(`[data-doc-drop-id="${arguments[0]}"] .wf-doc-row`);', doc.id)), 'the card');
    await inPage(driver(), 'document.querySelector(`[data-doc-drop-id="${arguments[0]}"] .wf-doc-row`).click();', doc.id);
    await waitFor(async () => (await shellData(driver())).document === doc.id, 'the document chosen');
  };
  // The editor opened by a double click of the real pointer on the type, and its list shown under it.
  const openByDoubleClick = async (doc) => {
    await showCard(doc);
    const at = await inPage(driver(), `const r = document.querySelector('[data-doc-drop-id="' + arguments[0] + '"] .wf-doc-type .ui-edit__text').getBoundingClientRect();
      return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };`, doc.id);
    xdo('mousemove', at.x, at.y);
    xdo('click', '--repeat', 2, '--delay', 80, 1);
    await listShown(doc);
  };
  const listShown = async (doc) => {
    const shown = await waitFor(list, 'the suggestion list');
    assert.equal(shown.items.length, 21, JSON.stringify(shown.items));
    const field = await inPage(driver(), `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.bottom].map(Math.round);`, editor(doc));
    assert.ok(Math.abs(shown.box[0] - field[0]) <= 1 && shown.box[1] >= field[1] && shown.box[1] <= field[1] + 8, `${JSON.stringify(shown.box)} under ${field}`);
    assert.deepEqual(floatingWindows(), [], 'no window of its own beside the page');
  };
  const listGone = async (what) => {
    await waitFor(async () => (await list()) === null, `the list gone ${what}`);
    assert.deepEqual(floatingWindows(), [], `no window left over the page ${what}`);
  };

  const LEAVE = [
    ['after-tab', 'Tab', async () => {
      xdo('key', 'Tab');
      await waitFor(async () => !(await inPage(driver(), 'return document.activeElement.matches(arguments[0]);', editor(first))), 'the focus moved on');
      await listGone('after the first Tab');
      xdo('key', 'Tab');
    }],
    ['after-escape', 'Escape', async () => xdo('key', 'Escape')],
    ['after-enter', 'Enter', async () => xdo('key', 'Return')],
    ['after-click-elsewhere', 'a click on an empty spot of the column', async () => {
      const at = await inPage(driver(), `const cards = [...document.querySelectorAll('.wf-col--supply .wf-doc-drag-wrap')];
        const body = document.querySelector('.wf-col--supply .wf-col__body').getBoundingClientRect();
        const last = cards.at(-1).getBoundingClientRect();
        return { x: Math.round(body.left + body.width / 2), y: Math.round((last.bottom + body.bottom) / 2) };`);
      xdo('mousemove', at.x, at.y);
      xdo('click', 1);
    }],
    ['after-click-on-group', 'a click on another group', async () => {
      const at = await inPage(driver(), `const r = document.querySelector('.wf-supply[data-supply-drop-id="' + arguments[0] + '"]').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, otherGroup);
      xdo('mousemove', at.x, at.y);
      xdo('click', 1);
      await waitFor(async () => (await shellData(driver())).group === otherGroup, 'the other group');
    }],
    ['after-group-switch', 'a group switch that leaves the focus where it was', async () => {
      await inPage(driver(), 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', otherGroup);
      await waitFor(async () => (await shellData(driver())).group === otherGroup, 'the other group');
    }],
    ['after-section-switch', 'a section switch that leaves the focus where it was', async () => {
      await inPage(driver(), "[...document.querySelectorAll('.wf-section-tab')].find((t) => t.textContent.includes('Протоколы')).click();");
      await waitFor(async () => (await shellData(driver())).section === '2_Протоколы', 'the other section');
    }],
  ];
  for (const [name, how, leave] of LEAVE) {
    it(`closes the list on ${how}`, async () => {
      await openByDoubleClick(first);
      if (name === 'after-tab') await screenshot('type-suggestions-open.png');
      await leave();
      await listGone(`on ${how}`);
      await settle(driver());
      await screenshot(`type-suggestions-closed-${name}.png`);
      assert.equal(stored(projectDir, 'list_documents', { groupId: first.group_id })[0].doc_type ?? '', '');
    });
  }

  it('opens the list when Tab enters the field and closes it when Tab goes on', async () => {
    await showCard(first);
    await inPage(driver(), 'document.querySelector(`[data-doc-drop-id="${arguments[0]}"] .wf-doc-row`).focus();', first.id);
    for (let i = 0; i < 6 && !(await inPage(driver(), 'return document.activeElement.matches(arguments[0]);', editor(first))); i++) {
      const before = await focused();
      xdo('key', 'Tab');
      await waitFor(async () => (await focused()) !== before, 'the next stop');
    }
    await listShown(first);
    for (let i = 0; i < 5; i++) {
      const before = await focused();
      xdo('key', 'Tab');
      await waitFor(async () => (await focused()) !== before, 'the next stop');
      await listGone(`at stop ${i + 1} after the field`);
    }
    await settle(driver());
    await screenshot('type-suggestions-closed-keyboard-walk.png');
  });

  it('chooses a type with the arrows and Enter, and another with a click', async () => {
    await openByDoubleClick(first);
    // Typed through the driver: xdotool types Cyrillic by remapping a spare key for each letter, and
    // the arrow pressed right after that was now and then lost.
    await driver().findElement(By.css(editor(first))).sendKeys('прот');
    await waitFor(async () => JSON.stringify((await list())?.items) === JSON.stringify(['Протокол испытаний']), 'the one entry that holds the text');
    xdo('key', 'Down');
    await waitFor(() => inPage(driver(), "return document.querySelector('.ui-suggestions [aria-selected=\"true\"]')?.textContent === 'Протокол испытаний';"), 'the entry marked');
    xdo('key', 'Return');
    await listGone('after the choice by Enter');
    await waitFor(() => stored(projectDir, 'list_documents', { groupId: first.group_id }).find((d) => d.id === first.id).doc_type === 'Протокол испытаний', 'the type chosen by the keyboard');

    await openByDoubleClick(second);
    await driver().findElement(By.css(editor(second))).sendKeys('серт');
    const matching = ['Сертификат', 'Сертификат качества', 'Сертификат качества и количества', 'Отказное письмо сертификации'];
    await waitFor(async () => JSON.stringify((await list())?.items) === JSON.stringify(matching), 'the entries that hold the text');
    const at = await inPage(driver(), `const item = [...document.querySelectorAll('.ui-suggestions [role="option"]')].find((o) => o.textContent === 'Сертификат качества');
      const r = item.getBoundingClientRect();
      return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };`);
    xdo('mousemove', at.x, at.y);
    xdo('click', 1);
    await listGone('after the choice by a click');
    await waitFor(() => stored(projectDir, 'list_documents', { groupId: second.group_id }).find((d) => d.id === second.id).doc_type === 'Сертификат качества', 'the type chosen by a click');
    await settle(driver());
    await screenshot('type-suggestions-chosen.png');
  });
});
