// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Api } from '../../../api';
import { installFakeApi } from '../../../test/fakeApi';
import { DocumentThumbnail } from './DocumentThumbnail';
import { FakeObserver } from '../../../test/fakeObserver';
import { drawPdfThumbnail } from '../../../pictures/pdfThumbnail';
import { queueThumbnail } from '../../../pictures/thumbnailQueue';

// The worker's drawing stands in as a picture named by the bytes it was given and the page asked.
vi.mock('../../../pictures/pdfThumbnail', async (original) => ({
  ...(await original<typeof import('../../../pictures/pdfThumbnail')>()),
  drawPdfThumbnail: vi.fn((bytes: Uint8Array, _cssWidth: number, _ratio: number, page = 1) => ({
    promise: Promise.resolve({ bitmap: { name: `${new TextDecoder().decode(bytes)} p${page}`, close() {} }, width: 176, height: 249 }),
    cancel() {},
  })),
}));

// Resolves once every thumbnail asked for so far has had its turn.
const thumbnailsDone = () => new Promise<void>((done) => queueThumbnail(async () => done()));

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.mocked(drawPdfThumbnail).mockClear();
});

it('reads the thumbnails of the cards that come near the view, all watched by one observer', async () => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  const api = installFakeApi({
    getDocumentPages: (docId: string) => [{ id: `${docId}-p01`, stored_path: `/p/${docId}.png` }],
    readFilePreview: () => 'data:image/png;base64,AAAA',
  });
  const ids = ['DOC-1', 'DOC-2', 'DOC-3'];
  const cards = ids.map((id) => render(<DocumentThumbnail api={api as unknown as Api} docId={id} pageCount={1} updatedAt="2024-01-01 00:00:00" title={id} />));
  const boxes = cards.map((c) => c.container.querySelector('.wf-thumb')!);
  expect(FakeObserver.all).toHaveLength(1);
  const [observer] = FakeObserver.all;
  expect([...observer.targets]).toEqual(boxes);

  observer.report(boxes[0], false);
  observer.report(boxes[1], true);
  await waitFor(() => expect(cards[1].container.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA'));
  expect(api.getDocumentPages.mock.calls).toEqual([['DOC-2']]);
  // A card that came near is watched no more; one that leaves the page is let go.
  expect(observer.targets.has(boxes[1])).toBe(false);
  cards[2].unmount();
  expect([...observer.targets]).toEqual([boxes[0]]);
});

it("shows the card's page count on the thumbnail, and a changed count at once without reading it again", async () => {
  const api = installFakeApi({
    getDocumentPages: (docId: string) => [1, 2, 3, 4, 5].map((n) => ({ id: `${docId}-p0${n}`, stored_path: `/p/${docId}.png` })),
    readFilePreview: () => 'data:image/png;base64,AAAA',
  });
  const thumb = (pageCount: number) => (
    <DocumentThumbnail api={api as unknown as Api} docId="DOC-2" pageCount={pageCount} updatedAt="2024-01-01 00:00:00" title="DOC-2" />
  );
  const card = render(thumb(5));
  const badge = () => card.container.querySelector('.wf-thumb__pages')?.textContent;
  await waitFor(() => expect(badge()).toBe('5'));
  card.rerender(thumb(4));
  expect(badge()).toBe('4');
  card.rerender(thumb(1));
  expect(badge()).toBeUndefined();
  // A changed count asks whether the first page changed too; the same first page's picture is not
  // read again.
  await thumbnailsDone();
  expect(api.getDocumentPages.mock.calls.length).toBeGreaterThan(1);
  expect(api.readFilePreview).toHaveBeenCalledTimes(1);
  expect(card.container.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
});

// A document's page rows and files as the store has them: each file's content is its name in the
// picture the test reads back.
interface Stored {
  rows: { id: string; stored_path: string; page_num: number }[];
  files: Record<string, string>;
}
const rows = (doc: string, path: string, numbers: number[], from = 1) =>
  numbers.map((page_num, i) => ({ id: `${doc}-p0${from + i}`, stored_path: path, page_num }));
const asDataUrl = (path: string, content: string) =>
  path.endsWith('.pdf') ? `data:application/pdf;base64,${btoa(content)}` : `data:image/png;base64,${btoa(content)}`;

describe("a card's thumbnail after a page moved off its document", () => {
  it.each<[string, Stored, Stored, string, string]>([
    [
      // The row after it names page 1 of the rewritten file: the same path and number as before.
      'a PDF rewritten without its page 1 under the same name',
      { rows: rows('DOC-4', '/p/four.pdf', [1, 2, 3, 4]), files: { '/p/four.pdf': '%PDF four' } },
      { rows: rows('DOC-4', '/p/four.pdf', [1, 2, 3], 2), files: { '/p/four.pdf': '%PDF four less 1' } },
      'pdf %PDF four p1',
      'pdf %PDF four less 1 p1',
    ],
    [
      // Other documents name the file, so it stays as it is and the rows keep their numbers.
      'a PDF kept as it was',
      { rows: rows('DOC-4', '/p/four.pdf', [1, 2, 3, 4]), files: { '/p/four.pdf': '%PDF four' } },
      { rows: rows('DOC-4', '/p/four.pdf', [2, 3, 4], 2), files: { '/p/four.pdf': '%PDF four' } },
      'pdf %PDF four p1',
      'pdf %PDF four p2',
    ],
    [
      'pictures, one file a page',
      {
        rows: [...rows('DOC-4', '/p/a.png', [1]), ...rows('DOC-4', '/p/b.png', [2], 2)],
        files: { '/p/a.png': 'a', '/p/b.png': 'b' },
      },
      { rows: rows('DOC-4', '/p/b.png', [1], 2), files: { '/p/b.png': 'b' } },
      `img ${asDataUrl('/p/a.png', 'a')}`,
      `img ${asDataUrl('/p/b.png', 'b')}`,
    ],
  ])('shows the new first page at once with %s, and reads no picture again for a page moved onto it', async (_name, before, after, first, next) => {
    let store = before;
    const api = installFakeApi({
      getDocumentPages: () => store.rows,
      readFilePreview: (path: string) => asDataUrl(path, store.files[path]),
    });
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage } as never);
    const thumb = (pageCount: number, updatedAt: string) => (
      <DocumentThumbnail api={api as unknown as Api} docId="DOC-4" pageCount={pageCount} updatedAt={updatedAt} title="DOC-4" />
    );
    const card = render(thumb(before.rows.length, '2024-01-01 00:00:00'));
    // What the thumbnail shows: the picture last drawn on its canvas, or its image's address.
    const shown = () => {
      if (card.container.querySelector('canvas')) return `pdf ${(drawImage.mock.lastCall?.[0] as { name: string } | undefined)?.name}`;
      return `img ${card.container.querySelector('img')?.getAttribute('src')}`;
    };
    await waitFor(() => expect(shown()).toBe(first));

    store = after;
    card.rerender(thumb(after.rows.length, '2024-01-01 00:00:05'));
    await waitFor(() => expect(shown()).toBe(next));
    const reads = api.readFilePreview.mock.calls.length;
    const draws = vi.mocked(drawPdfThumbnail).mock.calls.length;

    // A page moved onto the document goes after its pages: the first page stays, and so does its picture.
    store = { ...after, rows: [...after.rows, { id: 'DOC-9-p01', stored_path: '/p/nine.pdf', page_num: after.rows.length + 1 }] };
    card.rerender(thumb(after.rows.length + 1, '2024-01-01 00:00:09'));
    await thumbnailsDone();
    expect(api.getDocumentPages).toHaveBeenCalledTimes(3);
    expect(api.readFilePreview).toHaveBeenCalledTimes(reads);
    expect(drawPdfThumbnail).toHaveBeenCalledTimes(draws);
    expect(shown()).toBe(next);
  });
});
