// A PDF card's thumbnail shows the file's first page, drawn away from the page's thread.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, startApp, tempDir, waitFor } from '../lib/app.js';
import { answers, started } from '../lib/everyday.js';
import { pdfWithPages } from '../lib/pdf.js';

describe('card thumbnails', () => {
  let app;
  before(async () => {
    const projectDir = tempDir('thumbnails');
    const files = tempDir('thumbnails-files');
    const file = path.join(files, 'Паспорт два листа.pdf');
    // Each page has a grey bar at 60 pt from the left, 40 pt long on page 1 and 80 pt on page 2.
    fs.writeFileSync(file, pdfWithPages(2));
    answers(driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [file], intent: 'one_group' } }]));
    app = await startApp({ projectDir });
    await started(app.driver);
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length >= 1, 'the card', 60000);
  });
  after(async () => {
    if (app) await app.stop();
  });

  it("draws the first page's picture, upright and at the card's size", async () => {
    // The grey of page 1's bar, the white past its end (where page 2's bar would go on), and the
    // white where the bar would be if the page were drawn upside down; points from the page's
    // lower left corner, as in the file.
    const sample = `const c = document.querySelector('.wf-doc-row .wf-thumb canvas');
      if (!c || !c.style.width) return null;
      const at = (x, y) => c.getContext('2d').getImageData(Math.floor(x * c.width / 595), Math.floor((842 - y) * c.height / 842), 1, 1).data[0];
      return { bar: at(80, 720), past: at(125, 720), flipped: at(80, 122), width: parseFloat(c.style.width), ratio: c.width / parseFloat(c.style.width) };`;
    const drawn = await waitFor(async () => {
      const s = await inPage(app.driver, sample);
      return s && s.bar < 200 ? s : null;
    }, 'the thumbnail drawn', 60000);
    assert.ok(Math.abs(drawn.bar - 128) <= 16, JSON.stringify(drawn));
    assert.equal(drawn.past, 255, JSON.stringify(drawn));
    assert.equal(drawn.flipped, 255, JSON.stringify(drawn));
    assert.equal(drawn.width, 176, JSON.stringify(drawn));
    assert.ok(Math.abs(drawn.ratio - (await inPage(app.driver, 'return devicePixelRatio;'))) < 0.02, JSON.stringify(drawn));
  });
});
