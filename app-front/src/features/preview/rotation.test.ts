import { describe, expect, it } from 'vitest';
import type { DocumentPage } from '../../records/catalogue';
import type { SmartPageCandidate } from '../../records/smart';
import type { PreviewPage } from '../../records/preview';
import { pageTurn } from './rotation';

function row(n: number, stored_path: string, rotation: number | null): DocumentPage {
  return {
    id: `DOC-000001-p0${n}`,
    document_id: 'DOC-000001',
    page_num: n,
    filename: stored_path.slice(3),
    stored_path,
    is_pdf: stored_path.endsWith('.pdf'),
    file_size: 10,
    rotation,
    created_at: '2024-01-01 00:00:00',
  };
}

// A PDF imported with a row per page: the turn was stored on the first row only.
const pdfRows = [row(1, '/p/паспорт.pdf', 90), row(2, '/p/паспорт.pdf', null), row(3, '/p/паспорт.pdf', null)];
// A document of separate pictures: each page keeps its own turn.
const pictures = [row(1, '/p/1.jpg', 270), row(2, '/p/2.jpg', null)];
const smart = { id: 'SP-1', stored_path: '/p/скан.pdf', source_page_num: 4 } as unknown as SmartPageCandidate;

describe('the turn of the current page', () => {
  it.each<[string, PreviewPage[], number, { key: string | null; stored: number }]>([
    ['the first page of a PDF', pdfRows, 0, { key: 'DOC-000001-p01', stored: 90 }],
    ['a later page of a PDF, read from the row the turn is stored on', pdfRows, 2, { key: 'DOC-000001-p01', stored: 90 }],
    ['a picture', pictures, 0, { key: 'DOC-000001-p01', stored: 270 }],
    ['the next picture, by its own row', pictures, 1, { key: 'DOC-000001-p02', stored: 0 }],
    ['a turn stored out of range', [row(1, '/p/a.jpg', -90)], 0, { key: 'DOC-000001-p01', stored: 270 }],
    ['a smart page, which has no stored turn of its own', [smart], 0, { key: 'SP-1', stored: 0 }],
    ['no page', [], 0, { key: null, stored: 0 }],
  ])('%s', (_, pages, current, expected) => {
    expect(pageTurn(pages, current)).toEqual(expected);
  });
});
