// A long list of cards is usable before its thumbnails are read: only cards near the view read
// theirs, the others as the list is scrolled to them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, started } from '../lib/everyday.js';

describe('a long list of cards', () => {
  const COUNT = 40;
  let app;
  before(async () => {
    const projectDir = tempDir('long-list');
    const files = tempDir('long-list-files');
    const paths = Array.from({ length: COUNT }, (_, i) => {
      const file = path.join(files, `Скан ${String(i + 1).padStart(2, '0')}.png`);
      fs.writeFileSync(file, PNG);
      return file;
    });
    answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: paths, intent: 'one_group' } }]));
    app = await startApp({ projectDir });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === COUNT, 'every card');
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('reads the thumbnails of the cards near the view first, and the rest as they are scrolled to', async () => {
    const thumbs = () => inPage(app.driver, `const all = [...document.querySelectorAll('.wf-doc-row .wf-thumb')];
      return { filled: all.filter((t) => !t.classList.contains('is-empty')).length, first: !all[0].classList.contains('is-empty'),
               last: !all[all.length - 1].classList.contains('is-empty') };`);
    await waitFor(async () => (await thumbs()).first, 'the first thumbnail');
    const early = await thumbs();
    assert.equal(early.last, false, JSON.stringify(early));
    assert.ok(early.filled < COUNT, JSON.stringify(early));
    await inPage(app.driver, "const body = document.querySelector('.wf-col--supply .wf-col__body'); body.scrollTop = body.scrollHeight;");
    await waitFor(async () => (await thumbs()).last, 'the last thumbnail after scrolling');
  });
});
