import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { inPage, tempDir, waitFor } from '../lib/app.js';
import { startPicker } from '../lib/picker.js';
import { layoutFaults, picture, resizeTo } from '../lib/picker-layout.js';

const SIZES = [[1000, 700], [1280, 800], [1920, 1080]];

// A .docx template for the act run, so it goes on to wait for Word.
function writeTemplate(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const script = [
    'import sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1], "w")',
    'z.writestr("[Content_Types].xml", \'<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>\')',
    'z.writestr("_rels/.rels", \'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>\')',
    'z.writestr("word/document.xml", \'<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">' +
      '<w:body><w:p><w:r><w:t>Акт № {Номер акта}</w:t></w:r></w:p></w:body></w:document>\')',
    'z.close()',
  ].join('\n');
  assert.equal(spawnSync('python3', ['-c', script, file]).status, 0);
}

// The act and collector pages, each in one start.
describe('the act and collector pages at the sizes people use', { timeout: 5 * 60 * 1000 }, () => {
  async function checkSizes(picker, name, min) {
    const faults = [];
    for (const [w, h] of SIZES) {
      const size = await resizeTo(picker.driver, w, h, min);
      for (const f of await layoutFaults(picker.driver)) faults.push(`${size.join('×')}: ${f}`);
      await picture(picker.driver, `picker-layout-${w}-${name}.png`);
    }
    return faults;
  }

  it('act mode', async () => {
    const tmp = tempDir('picker-layout-act');
    fs.mkdirSync(path.join(tmp, 'zt-picker'), { recursive: true });
    fs.writeFileSync(path.join(tmp, 'zt-picker', 'act.tab'), 'Номер акта\t7\r\n');
    const book = tempDir('picker-layout-book');
    writeTemplate(path.join(book, '[Шаблоны]', 'АОСР.docx'));
    // Word waits at a gate that never opens: the panel stays on its first step.
    fs.writeFileSync(path.join(tmp, 'word.json'), JSON.stringify({ journal: path.join(tmp, 'word.jsonl'), gate: path.join(tmp, 'never') }));
    const picker = await startPicker({
      tmp, env: { ZT_PICKER_WORD: path.join(tmp, 'word.json'), ZT_PICKER_SHELL_LOG: path.join(tmp, 'shell.log') },
      args: ['--mode', 'act', '--workbook', path.join(book, 'Книга.xlsm')],
    });
    try {
      await waitFor(() => inPage(picker.driver, "return document.querySelector('.progress__msg')?.textContent === 'Запуск Word...';"), 'the first step');
      // The act window has one size of its own: it cannot be resized.
      await picker.driver.manage().window().setRect({ x: 0, y: 0 });
      assert.deepEqual(await inPage(picker.driver, 'return [window.innerWidth, window.innerHeight];'), [380, 170]);
      assert.deepEqual(await layoutFaults(picker.driver), []);
      await picture(picker.driver, 'picker-layout-act.png');
    } finally {
      await picker.stop().catch(() => {});
    }
  });

  it('collector', async () => {
    const picker = await startPicker({ args: ['--mode', 'collector'] });
    try {
      await waitFor(() => inPage(picker.driver, "return !!document.querySelector('.collector-tabs__bar');"), 'the collector');
      const faults = await checkSizes(picker, 'collector-start', { width: 620, height: 460 });
      await inPage(picker.driver, "[...document.querySelectorAll('.collector-tabs__tab')].find((t) => t.textContent === 'Сборщик PDF').click();");
      await waitFor(() => inPage(picker.driver, "return !!document.querySelector('.collector__drop');"), 'the collector tab');
      faults.push(...(await checkSizes(picker, 'collector', { width: 620, height: 460 })));
      assert.deepEqual(faults, []);
    } finally {
      await picker.stop();
    }
  });
});
