// The supply sidebar in the real window: the category and subtype tree, collapsing a category,
// and the filter by name, category and folder code with its count and clear button.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, settle, started } from '../lib/everyday.js';

const SECTION = '3_Материалы';

describe('the supply sidebar', () => {
  let app;
  // What the panel shows: the count, and the tree heads and items in their order.
  const panel = () => inPage(app.driver, `
    const panel = document.querySelector('.wf-supply-panel');
    const list = [...panel.querySelectorAll('.wf-tree-head, .wf-supply__name')].map((e) =>
      e.classList.contains('wf-tree-head')
        ? (e.classList.contains('wf-tree-head--sub') ? '  ' : '') + '[' + e.querySelector('.wf-tree-label').textContent + ' ' + e.querySelector('.wf-tree-count').textContent + ']'
        : e.textContent);
    return { count: panel.querySelector('.wf-supply-panel__count').textContent, list };`);
  const filter = () => app.driver.findElement(By.css('.wf-supply-search input'));

  before(async () => {
    const projectDir = tempDir('sidebar-project');
    const picture = path.join(tempDir('sidebar-files'), 'Паспорт.png');
    fs.writeFileSync(picture, PNG);
    // One supply with its own folder (M001), four without, in three categories.
    answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: SECTION, filePaths: [picture], intent: 'one_group' } }]));
    const made = answers(
      driverCall(projectDir, ['Бетон В25 от 1 марта', 'Арматура А500', 'Бетон В30', 'Разное'].map((name) => ({ cmd: 'create_group', args: { sectionId: SECTION, name } }))),
    );
    const kinds = [
      ['Бетон', 'В25'],
      ['Арматура', ''],
      ['Бетон', 'В30'],
      ['', ''],
    ];
    answers(
      driverCall(projectDir, made.map((g, i) => ({ cmd: 'update_group', args: { group: { ...g, material_category: kinds[i][0], material_subtype: kinds[i][1] } } }))),
    );
    app = await startApp({ projectDir });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await panel()).list.length > 5, 'the groups');
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('groups the supplies by category and subtype, and a collapsed category hides its supplies', async () => {
    assert.deepEqual(await panel(), {
      count: '5',
      list: [
        '[Арматура 1]', 'Арматура А500',
        '[Бетон 2]', '  [В25 1]', 'Бетон В25 от 1 марта', '  [В30 1]', 'Бетон В30',
        '[Без категории 2]', 'Паспорт', 'Разное',
      ],
    });
    await settle(app.driver);
    await screenshot('sidebar-tree.png');
    await app.driver.findElement(By.xpath("//button[contains(@class,'wf-tree-head')][.//span[text()='Бетон']]")).click();
    await waitFor(async () => !(await panel()).list.includes('Бетон В30'), 'the category collapsed');
    assert.deepEqual((await panel()).list, ['[Арматура 1]', 'Арматура А500', '[Бетон 2]', '[Без категории 2]', 'Паспорт', 'Разное']);
  });

  it('filters by name, category and folder code in a flat list, and the cross clears it', async () => {
    await (await filter()).sendKeys('бетон');
    await waitFor(async () => (await panel()).count === '2', 'two matches');
    assert.deepEqual((await panel()).list, ['Бетон В25 от 1 марта', 'Бетон В30']);

    await (await filter()).sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await waitFor(async () => (await (await filter()).getAttribute('value')) === '', 'an empty filter');
    await (await filter()).sendKeys('  m001 ');
    await waitFor(async () => (await panel()).count === '1', 'the folder code');
    assert.deepEqual((await panel()).list, ['Паспорт']);

    await app.driver.findElement(By.css('.wf-supply-search button[aria-label="Очистить"]')).click();
    await (await filter()).sendKeys('#1');
    await waitFor(async () => (await panel()).count === '0', 'no match for the badge');
    assert.deepEqual((await panel()).list, []);

    await app.driver.findElement(By.css('.wf-supply-search button[aria-label="Очистить"]')).click();
    await waitFor(async () => (await panel()).count === '5', 'every group again');
    // The tree comes back with the category still collapsed.
    assert.deepEqual((await panel()).list, ['[Арматура 1]', 'Арматура А500', '[Бетон 2]', '[Без категории 2]', 'Паспорт', 'Разное']);
  });
});
