// Small PDFs written here, so the tests need no sample files: A4 pages, each with a grey bar whose
// length tells the page. `pad` bytes of every value in a stream no page uses, ahead of the pages,
// make a large file whose every later offset depends on each byte before it.
export function pdfWithPages(count, pad = 0) {
  const objects = [];
  const add = (text) => objects.push(text) && objects.length;
  if (pad > 0) {
    let bytes = '';
    for (let i = 0; i < pad; i++) bytes += String.fromCharCode((i * 167 + (i >> 12)) & 0xff);
    add(`<< /Length ${pad} >>\nstream\n${bytes}\nendstream`);
  }
  const catalog = add('');
  const pages = add('');
  const kids = [];
  for (let n = 1; n <= count; n++) {
    const stream = `0.5 g 60 700 ${40 * n} 40 re f`;
    const content = add(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${pages} 0 R /MediaBox [0 0 595 842] /Contents ${content} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pages} 0 R >>`;
  objects[pages - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${count} >>`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// A scan-like PDF: `pages` A4 pages, each carrying an equal share of `bytes` in a drawing that is
// cheap to draw but has to be read.
export function scanPdf(pages, bytes) {
  const per = Math.max(16, Math.floor(bytes / pages));
  const drawing = '0 0 m 10 10 l S\n'.repeat(Math.ceil(per / 16));
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', ''];
  const kids = [];
  for (let n = 1; n <= pages; n++) {
    const stream = `0.5 g 60 700 ${4 * n} 40 re f\n${drawing}`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents ${objects.length} 0 R >>`);
    kids.push(objects.length);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`;
  const parts = ['%PDF-1.4\n'];
  let size = parts[0].length;
  const offsets = objects.map((body, i) => {
    const at = size;
    const text = `${i + 1} 0 obj\n${body}\nendobj\n`;
    parts.push(text);
    size += text.length;
    return at;
  });
  parts.push(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`);
  for (const o of offsets) parts.push(`${String(o).padStart(10, '0')} 00000 n \n`);
  parts.push(`trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`);
  return Buffer.from(parts.join(''), 'latin1');
}
