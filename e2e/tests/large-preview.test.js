// Large files in the real window: the page takes them as their bytes, shows a picture and a PDF
// right in the preview and the PDF's first page on its card, and a file the preview refuses still
// answers the command's own error.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { driverCall, inPage, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, started } from '../lib/everyday.js';
import { pdfWithPages } from '../lib/pdf.js';

const MB = 1 << 20;

describe('large previews', () => {
  let app;
  let docs;
  let files;
  let pdfDoc;
  let pictureDoc;

  const choose = async (doc) => {
    const rows = await app.driver.findElements(By.css('.wf-doc-row'));
    await rows[docs.findIndex((d) => d.id === doc.id)].click();
    await waitFor(
      async () => (await inPage(app.driver, "return document.querySelector('.wf-shell').dataset.document;")) === doc.id,
      `document ${doc.id} chosen`,
    );
  };
  // The grey of a drawn page's bar (page 1: 40 pt from x = 60 pt at y = 700..740 pt of an A4 page),
  // the white past its end, and the canvas's width in CSS pixels.
  const barOf = (selector) => `const c = ${selector};
    if (!c || !c.style.width || c.width === 300) return null;
    const at = (x, y) => c.getContext('2d').getImageData(Math.floor(x * c.width / 595), Math.floor((842 - y) * c.height / 842), 1, 1).data[0];
    return { bar: at(80, 720), past: at(125, 720), width: parseFloat(c.style.width) };`;

  before(async () => {
    const projectDir = tempDir('large-preview-project');
    files = tempDir('large-preview-files');
    const pdf = path.join(files, 'Паспорт большой.pdf');
    // Two pages behind 3 MB of every byte value.
    fs.writeFileSync(pdf, pdfWithPages(2, 3 * MB));
    // A picture decoders read to its end mark, with 2 MB after it.
    const picture = path.join(files, 'Накладная большая.png');
    fs.writeFileSync(picture, Buffer.concat([PNG, Buffer.alloc(2 * MB, 7)]));
    [docs] = answers(
      driverCall(projectDir, [{ cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [pdf, picture], intent: 'one_group' } }]),
    );
    for (const doc of docs) {
      const [pages] = answers(driverCall(projectDir, [{ cmd: 'get_document_pages', args: { docId: doc.id } }]));
      const stored = path.resolve(projectDir, pages[0].stored_path);
      assert.ok(fs.statSync(stored).size > MB, `${stored} is stored large`);
      if (pages[0].is_pdf) pdfDoc = doc;
      else pictureDoc = doc;
    }
    assert.ok(pdfDoc && pictureDoc);
    app = await startApp({ projectDir });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === docs.length, 'the cards', 60000);
  });
  after(async () => {
    if (app) await app.stop();
  });

  it("draws the large PDF's first page on its card", async () => {
    const drawn = await waitFor(async () => {
      const s = await inPage(app.driver, barOf("document.querySelector('.wf-doc-row .wf-thumb canvas')"));
      return s && s.bar < 200 ? s : null;
    }, 'the thumbnail drawn', 60000);
    assert.ok(Math.abs(drawn.bar - 128) <= 16, JSON.stringify(drawn));
    assert.equal(drawn.past, 255, JSON.stringify(drawn));
    assert.equal(drawn.width, 176, JSON.stringify(drawn));
  });

  it('shows the large PDF and the large picture from their bytes', async () => {
    await choose(pdfDoc);
    const page = await waitFor(async () => {
      const s = await inPage(app.driver, barOf("document.querySelector('.wf-col--right .catalog-preview-pdf-strip canvas.is-active')"));
      return s && s.bar < 200 ? s : null;
    }, 'the PDF drawn in the preview', 60000);
    assert.ok(Math.abs(page.bar - 128) <= 16, JSON.stringify(page));
    assert.equal(page.past, 255, JSON.stringify(page));

    await choose(pictureDoc);
    const shown = await waitFor(
      () => inPage(app.driver, `const img = document.querySelector('.wf-col--right .catalog-preview-image');
        return img && img.complete && img.naturalWidth > 0 ? { src: img.src.slice(0, 5), width: img.naturalWidth, height: img.naturalHeight } : null;`),
      'the picture shown',
      60000,
    );
    // An address of the page's own: the picture came as bytes, not as its data URL.
    assert.deepEqual(shown, { src: 'blob:', width: 1, height: 1 });
  });

  it("answers the command's errors for what it cannot preview", async () => {
    const fifo = path.join(files, 'канал.png');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const huge = path.join(files, 'огромный.pdf');
    fs.writeFileSync(huge, '%PDF-1.4\n');
    fs.truncateSync(huge, 512 * MB + 1);
    const cases = [
      [fifo, `Not a regular file: ${fifo}`],
      ['/dev/zero', 'Not a regular file: /dev/zero'],
      [huge, `File is too large to preview: ${huge} (${512 * MB + 1} bytes, the limit is 512 MiB)`],
      [path.join(files, 'нет такого.pdf'), 'No such file or directory (os error 2)'],
    ];
    for (const [file, error] of cases) {
      const got = await inPage(app.driver, 'return window.api.previewFile(args[0]).then(() => "shown", (e) => e.message);', file);
      assert.equal(got, error, file);
    }
  });
});
