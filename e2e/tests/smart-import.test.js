// Smart import in the real window against the mock recognition service: files dropped from the
// desktop and the import dialog, progress on the cards, rate limits, pause and resume across a
// restart, regrouping and editing drafts, the three ways of saving and discarding.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { centreOf, dropFiles, pointerDrag } from '../lib/desktop.js';
import { PNG, answers, settle, started } from '../lib/everyday.js';
import { balance, gatewayError, mockEnv, recognised, startMock } from '../lib/mock.js';

const TITLE = (n, extra = {}) => ({
  page_role: 'title',
  document_type: 'паспорт качества',
  document_number: n,
  document_date_from: '2024-03-05',
  material_name: 'Арматура А500С',
  manufacturer: 'Северсталь',
  warnings: [],
  ...extra,
});
const CONTINUATION = { page_role: 'continuation', warnings: [] };

describe('smart import in the window', () => {
  let mock;
  let app;
  let env;
  let dir;
  let projectDir;
  let dataHome;
  const driverOf = () => app.driver;
  const stored = (cmd, args = {}) => answers(driverCall(projectDir, [{ cmd, args }], env))[0];
  const files = (...names) =>
    names.map((name) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, PNG);
      return file;
    });

  // Every title and subtitle the cards show, in order, however briefly.
  const recordCards = () =>
    inPage(driverOf(), `
      window.__e2eCards = [];
      window.__e2eCardsByBatch = [];
      if (!window.__e2eEvents) {
        window.__e2eEvents = [];
        window.__quobel.listen('smart-progress', (e) => window.__e2eEvents.push(e.payload));
      }
      window.__e2eEvents.length = 0;
      const seen = () => {
        for (const card of document.querySelectorAll('.wf-smart-result')) {
          const t = card.querySelector('.wf-smart-result__title');
          const text = t.children[0].textContent + ' | ' + t.children[1].textContent;
          window.__e2eCardsByBatch.push([card.dataset.batch, text]);
          if (window.__e2eCards.at(-1) !== text) window.__e2eCards.push(text);
        }
      };
      window.__e2eObserver?.disconnect();
      window.__e2eObserver = new MutationObserver(seen);
      window.__e2eObserver.observe(document.body, { subtree: true, childList: true, characterData: true });`);
  const cardLog = () => inPage(driverOf(), 'return window.__e2eCards;');
  const card = () =>
    inPage(driverOf(), `const card = document.querySelector('.wf-smart-result');
      if (!card) return null;
      const t = card.querySelector('.wf-smart-result__title');
      return { title: t.children[0].textContent, subtitle: t.children[1].textContent, batch: card.dataset.batch,
               rows: [...card.querySelectorAll('.wf-doc-row--smart')].map((r) => r.querySelectorAll('.wf-smart-page-strip button').length || 1) };`);
  const shellData = () => inPage(driverOf(), "return { ...document.querySelector('.wf-shell').dataset };");
  const clickButton = (text, scope = '.wf-shell') =>
    inPage(driverOf(), `const b = [...document.querySelectorAll(arguments[1] + ' button')].find((b) => b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
      if (!b) throw new Error('no button ' + arguments[0]);
      b.click();`, text, scope);
  const cardTitle = async (title) => waitFor(async () => (await card())?.title === title && (await card()), `the card "${title}"`, 30000);

  async function launch() {
    app = await startApp({ projectDir, dataHome, env });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await waitFor(() => inPage(app.driver, 'return window.innerWidth === 1280;'), 'the window at 1280 px');
    await settle(app.driver);
  }

  before(async () => {
    mock = await startMock();
    dir = tempDir('smart');
    env = { ...mockEnv(mock, dir), QUOBEL_WAIT_MS_PER_SECOND: '40' };
    projectDir = tempDir('smart-project');
    dataHome = tempDir('smart-data');
    await mock.script('/api/balance', [], balance(1000));
    answers(driverCall(projectDir, [{ cmd: 'set_auth_token', args: { token: 'e2e-token' } }], env));
    await launch();
  });

  after(async () => {
    await app?.stop();
    await mock?.stop();
  });

  beforeEach(async () => {
    await mock.reset();
    await mock.script('/api/balance', [], balance(1000));
  });

  it('runs two files of two sections as two batches, one after the other, with progress on their cards', async () => {
    // Each page answer is held a moment, so the card shows the page under way.
    await mock.script(
      '/api/proxy',
      [{ ...recognised(TITLE('101')), delay_ms: 1500 }],
      { ...recognised(TITLE('202', { document_type: 'схема' })), delay_ms: 1500 },
    );
    const [first, second] = files('Паспорт 101.png', 'Схема 202.png');
    await clickButton('Добавить документы');
    await waitFor(() => inPage(driverOf(), "return !!document.querySelector('.wf-import-dialog');"), 'the import dialog');
    await dropFiles(driverOf(), [first, second], 640, 400);
    await waitFor(
      async () => (await inPage(driverOf(), "return [...document.querySelectorAll('.wf-upload-item__name')].map((n) => n.textContent).join();")) ===
        'Паспорт 101.png,Схема 202.png',
      'both files in the list',
    );
    await inPage(driverOf(), "document.querySelectorAll('.wf-section-chip__btn')[1].click();");
    await waitFor(() => inPage(driverOf(), "return !!document.querySelector('.wf-section-chip__menu');"), 'the section list');
    await clickButton('Схемы', '.wf-section-chip__menu');
    await recordCards();
    await clickButton('Распознать', '.wf-import-dialog');

    await waitFor(async () => (await shellData()).section === '1_Схемы', 'the second section', 30000);
    const done = await cardTitle('Разбор завершён');
    assert.equal(done.subtitle, '1 документ, 1 страница');

    const batches = stored('list_smart_batches');
    const [one, two] = batches.map((b) => [b.id, b.section_id, b.status]).sort();
    assert.deepEqual([one.slice(1), two.slice(1)], [
      ['3_Материалы', 'composed'],
      ['1_Схемы', 'composed'],
    ]);
    assert.equal(done.batch, two[0]);
    // The second batch's events begin after the first batch's final event.
    const events = await inPage(driverOf(), 'return window.__e2eEvents;');
    const lastOfOne = events.findLastIndex((e) => e.batch_id === one[0]);
    assert.equal(events[lastOfOne].status, 'complete');
    assert.ok(lastOfOne < events.findIndex((e) => e.batch_id === two[0]), JSON.stringify(events));
    // Both cards showed their page under way with its progress.
    const shown = await inPage(driverOf(), 'return window.__e2eCardsByBatch;');
    const cardsUnderWay = [one, two].map(([batch]) =>
      shown.some(([b, text]) => b === batch && text === 'Авторазбор сканов | Распознавание страницы 1 из 1'),
    );
    assert.deepEqual(cardsUnderWay, [true, true], JSON.stringify(shown));
    assert.equal((await mock.log('/api/proxy')).length, 2);
    // The bold title over a status of one line, never run together, and no word of the events shown.
    const lines = await inPage(driverOf(), `const t = document.querySelector('.wf-smart-result__title');
      const [title, status] = [...t.children].map((e) => e.getBoundingClientRect());
      return { below: status.top >= title.bottom - 1, oneLine: status.height < 24, bold: Number(getComputedStyle(t.children[0]).fontWeight) >= 600 };`);
    assert.deepEqual(lines, { below: true, oneLine: true, bold: true });
    assert.ok(!shown.some(([, text]) => /complete/.test(text)), JSON.stringify(shown));
    await screenshot('smart-import-two-sections.png');
  });

  it('shows the waiting text of a rate-limited page on its card and then completes', async () => {
    await mock.script(
      '/api/proxy',
      [gatewayError(429, 'rate_limited', 'Слишком много запросов')],
      recognised(TITLE('303', { document_type: 'протокол' })),
    );
    const [file] = files('Протокол 303.png');
    await inPage(driverOf(), "document.querySelectorAll('.wf-section-tab')[2].click();");
    await waitFor(async () => (await shellData()).section === '2_Протоколы', 'the reports section');
    await recordCards();
    const sidebar = await centreOf(driverOf(), '.wf-sidebar');
    await dropFiles(driverOf(), [file], sidebar.x, sidebar.y);
    await cardTitle('Разбор завершён');
    const log = await cardLog();
    assert.ok(
      log.includes('Авторазбор сканов | Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)'),
      log.join('\n'),
    );
    const waiting = log.indexOf('Авторазбор сканов | Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)');
    assert.ok(log.indexOf('Разбор завершён | 1 документ, 1 страница') > waiting, log.join('\n'));
    assert.equal((await mock.log('/api/proxy')).length, 2);
  });

  it('pauses a run, brings the paused card back after a restart and finishes it on resume', async () => {
    // The second page's answer trickles for minutes: the pause ends that request instead of
    // waiting for it, and the resumed run asks for the page again.
    await mock.script(
      '/api/proxy',
      [recognised(TITLE('401')), { ...recognised(CONTINUATION), trickle_ms: 1000 }],
      recognised(CONTINUATION),
    );
    const pages = files('Паспорт 401 л1.png', 'Паспорт 401 л2.png', 'Паспорт 401 л3.png');
    await inPage(driverOf(), "document.querySelectorAll('.wf-section-tab')[0].click();");
    await waitFor(async () => (await shellData()).section === '3_Материалы', 'the materials section');
    await recordCards();
    const sidebar = await centreOf(driverOf(), '.wf-sidebar');
    await dropFiles(driverOf(), pages, sidebar.x, sidebar.y);
    await waitFor(async () => (await mock.log('/api/proxy')).length === 2, 'the second page under way');
    await clickButton('Поставить на паузу', '.wf-smart-result');
    const paused = await cardTitle('Разбор прерван');
    assert.equal(paused.subtitle, 'Приостановлено. Распознано 1 из 3.');
    assert.ok((await cardLog()).includes('Авторазбор сканов | Приостанавливается…'));
    assert.equal((await mock.log('/api/proxy')).length, 2);

    await app.stop();
    await launch();
    await waitFor(
      () => inPage(driverOf(), 'return !!document.querySelector(`.wf-supply--smart[data-batch="${arguments[0]}"]`);', paused.batch),
      'the paused import in the sidebar',
    );
    await inPage(driverOf(), 'document.querySelector(`.wf-supply--smart[data-batch="${arguments[0]}"]`).click();', paused.batch);
    const restored = await cardTitle('Разбор прерван');
    assert.equal(restored.subtitle, 'Распознано 1 из 3. Продолжите разбор.');
    assert.equal(restored.batch, paused.batch);
    await clickButton('Продолжить', '.wf-smart-result');
    const done = await cardTitle('Разбор завершён');
    assert.equal(done.subtitle, '1 документ, 3 страницы');
    assert.equal((await mock.log('/api/proxy')).length, 4);
  });

  // A composed batch of three pages in two drafts: the first with two pages, the second with one.
  async function composedBatch(names, numbers) {
    await mock.script('/api/proxy', [
      recognised(TITLE(numbers[0])),
      recognised(CONTINUATION),
      recognised(TITLE(numbers[1], { material_name: 'Арматура А240' })),
    ]);
    await inPage(driverOf(), "document.querySelectorAll('.wf-section-tab')[0].click();");
    await waitFor(async () => (await shellData()).section === '3_Материалы', 'the materials section');
    const sidebar = await centreOf(driverOf(), '.wf-sidebar');
    await dropFiles(driverOf(), files(...names), sidebar.x, sidebar.y);
    await cardTitle('Разбор завершён');
    // The drafts are drawn over the frames after the title changes: wait for both rows.
    return waitFor(async () => {
      const shown = await card();
      return shown?.rows.join() === '2,1' && shown;
    }, 'the two drafts of two pages and one', 30000);
  }

  // The saved group, checked through the driver: its documents, their pages and their files.
  function savedGroup(groupId) {
    const docs = stored('list_documents', { groupId });
    return docs.map((d) => {
      const pages = stored('get_document_pages', { docId: d.id });
      for (const p of pages) assert.ok(fs.existsSync(p.stored_path), p.stored_path);
      return [d.doc_number, pages.length];
    });
  }

  it('moves a page between drafts, edits a value and saves the batch as one supply', async () => {
    const ready = await composedBatch(['Паспорт 501.png', 'Паспорт 501 л2.png', 'Паспорт 502.png'], ['501', '502']);
    const from = await centreOf(driverOf(), '.wf-smart-result .wf-doc-row--smart .wf-smart-page-strip button:nth-child(2)');
    const target = await inPage(driverOf(), `const rows = document.querySelectorAll('.wf-smart-result .wf-doc-row--smart');
      const r = rows[1].getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 12) };`);
    await pointerDrag(driverOf(), from, target);
    await waitFor(async () => (await card()).rows.join() === '1,2', 'the page in the second draft');

    // The first draft's number, edited on its selected row.
    await inPage(driverOf(), "document.querySelector('.wf-smart-result .wf-doc-row--smart').click();");
    await waitFor(() => inPage(driverOf(), "return document.querySelector('.wf-smart-result .wf-doc-row--smart').classList.contains('is-active');"), 'the first draft selected');
    await inPage(driverOf(), "document.querySelector('.wf-smart-result .wf-doc-row--smart .wf-doc-field--number .ui-edit__edit').click();");
    await waitFor(() => inPage(driverOf(), "return !!document.querySelector('.wf-smart-result .wf-doc-field--number textarea');"), 'the number editor');
    await inPage(driverOf(), `const t = document.querySelector('.wf-smart-result .wf-doc-field--number textarea');
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      set.call(t, '777'); t.dispatchEvent(new Event('input', { bubbles: true }));
      t.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    await waitFor(async () => {
      const drafts = stored('get_smart_batch_composition', { batchId: ready.batch }).documents;
      return drafts.some((d) => JSON.parse(d.metadata_json ?? '{}').document_number === '777');
    }, 'the edited value stored');
    await waitFor(() => inPage(driverOf(), "return document.querySelector('.wf-smart-result .wf-doc-field--number .ui-edit__text')?.textContent === '777';"), 'the value on the card');

    await clickButton('Сохранить как одну поставку', '.wf-smart-result');
    await waitFor(async () => !(await card()) && (await shellData()).group !== '', 'the card gone and the new group selected', 30000);
    const { group } = await shellData();
    assert.deepEqual(savedGroup(group).sort(), [['502', 2], ['777', 1]]);
    assert.equal(stored('list_smart_batches').some((b) => b.id === ready.batch), false);
  });

  it('saves a batch as separate supplies, selecting the first new one', async () => {
    const before = stored('list_groups', { sectionId: '3_Материалы' }).map((g) => g.id);
    await composedBatch(['Паспорт 601.png', 'Паспорт 601 л2.png', 'Паспорт 602.png'], ['601', '602']);
    await clickButton('Сохранить как отдельные поставки', '.wf-smart-result');
    await waitFor(async () => !(await card()) && (await shellData()).group !== '', 'the card gone and a new group selected', 30000);
    const added = stored('list_groups', { sectionId: '3_Материалы' }).filter((g) => !before.includes(g.id));
    assert.equal(added.length, 2);
    const { group } = await shellData();
    assert.ok(added.some((g) => g.id === group));
    assert.deepEqual(added.map((g) => savedGroup(g.id)).flat().sort(), [['601', 2], ['602', 1]]);
  });

  it('files dropped on the document column of a selected group are saved straight into it', async () => {
    const groups = stored('list_groups', { sectionId: '3_Материалы' });
    const target = groups[0];
    const count = stored('list_documents', { groupId: target.id }).length;
    await mock.script('/api/proxy', [], recognised(TITLE('701')));
    await inPage(driverOf(), 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', target.id);
    await waitFor(async () => (await shellData()).group === target.id, 'the group selected');
    const column = await centreOf(driverOf(), '.wf-pane > .wf-col--supply');
    await dropFiles(driverOf(), files('Паспорт 701.png'), column.x, column.y);
    await waitFor(() => stored('list_documents', { groupId: target.id }).length === count + 1, 'the document in the group', 30000);
    await waitFor(async () => !(await card()), 'no card left');
    const docs = stored('list_documents', { groupId: target.id });
    const added = docs.find((d) => d.doc_number === '701');
    assert.ok(added);
    await waitFor(async () => (await shellData()).document === added.id || (await shellData()).group === target.id, 'the group shown');
    assert.equal((await shellData()).group, target.id);
  });

  it('discards a batch with its files', async () => {
    await mock.script('/api/proxy', [], recognised(TITLE('801')));
    const sidebar = await centreOf(driverOf(), '.wf-sidebar');
    await dropFiles(driverOf(), files('Паспорт 801.png'), sidebar.x, sidebar.y);
    const ready = await cardTitle('Разбор завершён');
    const paths = stored('get_smart_batch_candidates', { batchId: ready.batch }).map((c) =>
      path.isAbsolute(c.stored_path) ? c.stored_path : path.join(projectDir, c.stored_path),
    );
    assert.ok(paths.length > 0 && paths.every((p) => fs.existsSync(p)));
    await clickButton('Отменить разбор', '.wf-smart-result');
    await waitFor(async () => !(await card()), 'the card gone');
    assert.ok(paths.every((p) => !fs.existsSync(p)), paths.join());
    assert.equal(stored('list_smart_batches').some((b) => b.id === ready.batch), false);
  });

  it('reorders documents, copies and moves them onto a group through the popover, and moves a page by dragging', async () => {
    const groups = stored('list_groups', { sectionId: '3_Материалы' });
    // The supply saved with a moved page: a one-page and a two-page document.
    const source = groups.find((g) => stored('list_documents', { groupId: g.id }).some((d) => d.doc_number === '502'));
    const other = groups.find((g) => g.id !== source.id);
    await inPage(driverOf(), 'document.querySelector(`.wf-supply[data-supply-drop-id="${arguments[0]}"]`).click();', source.id);
    await waitFor(async () => (await shellData()).group === source.id, 'the source group');
    const ids = () => stored('list_documents', { groupId: source.id }).map((d) => d.id);
    const [a, b] = ids();

    // The first document dropped on the second takes its place.
    const handle = (id) => centreOf(driverOf(), `.wf-doc-drag-wrap[data-doc-drop-id="${id}"] .wf-doc-drag-handle`);
    const onto = async (id) => {
      const r = await inPage(driverOf(), `const r = document.querySelector('.wf-doc-drag-wrap[data-doc-drop-id="' + arguments[0] + '"]').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, id);
      return r;
    };
    await pointerDrag(driverOf(), await handle(a), await onto(b));
    await waitFor(() => ids()[0] === b && ids()[1] === a, 'the new order stored');
    await waitFor(async () => (await shellData()).document === a, 'the moved document selected');

    // Copied onto the other group through the popover.
    const item = await centreOf(driverOf(), `.wf-supply[data-supply-drop-id="${other.id}"]`);
    const before = stored('list_documents', { groupId: other.id }).length;
    await pointerDrag(driverOf(), await handle(a), item);
    await waitFor(() => inPage(driverOf(), "return !!document.querySelector('.wf-copy-move-popover');"), 'the popover');
    await clickButton('Копировать', '.wf-copy-move-popover');
    await waitFor(async () => (await shellData()).group === other.id, 'the other group selected');
    assert.equal(stored('list_documents', { groupId: other.id }).length, before + 1);
    assert.deepEqual(ids().sort(), [a, b].sort(), 'the copy leaves the source as it was');

    // Moved back into the source group.
    const copy = (await shellData()).document;
    const sourceItem = await centreOf(driverOf(), `.wf-supply[data-supply-drop-id="${source.id}"]`);
    await pointerDrag(driverOf(), await handle(copy), sourceItem);
    await waitFor(() => inPage(driverOf(), "return !!document.querySelector('.wf-copy-move-popover');"), 'the popover');
    await clickButton('Перенести', '.wf-copy-move-popover');
    await waitFor(async () => (await shellData()).group === source.id && (await shellData()).document === copy, 'the moved copy');
    assert.equal(stored('list_documents', { groupId: other.id }).length, before);

    // A page of a two-page document dragged onto another document moves there.
    const docs = stored('list_documents', { groupId: source.id });
    const twoPages = docs.find((d) => d.page_count === 2);
    const single = docs.find((d) => d.id !== twoPages.id);
    const chip = await centreOf(driverOf(), `.wf-doc-drag-wrap[data-doc-drop-id="${twoPages.id}"] .wf-smart-page-strip button:nth-child(2)`);
    await pointerDrag(driverOf(), chip, await onto(single.id));
    await waitFor(() => stored('get_document_pages', { docId: single.id }).length === (single.page_count || 1) + 1, 'the page moved');
    assert.equal(stored('get_document_pages', { docId: twoPages.id }).length, 1);
    await screenshot('smart-import-after-drags.png');
  });
});
