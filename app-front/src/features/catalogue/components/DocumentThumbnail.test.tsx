// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { Api } from '../../../api';
import { installFakeApi } from '../../../test/fakeApi';
import { DocumentThumbnail } from './DocumentThumbnail';
import { FakeObserver } from '../../../test/fakeObserver';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

it('reads the thumbnails of the cards that come near the view, all watched by one observer', async () => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  const api = installFakeApi({
    getDocumentPages: (docId: string) => [{ id: `${docId}-p01`, stored_path: `/p/${docId}.png` }],
    readFilePreview: () => 'data:image/png;base64,AAAA',
  });
  const ids = ['DOC-1', 'DOC-2', 'DOC-3'];
  const cards = ids.map((id) => render(<DocumentThumbnail api={api as unknown as Api} docId={id} pageCount={1} title={id} />));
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
  const card = render(<DocumentThumbnail api={api as unknown as Api} docId="DOC-2" pageCount={5} title="DOC-2" />);
  const badge = () => card.container.querySelector('.wf-thumb__pages')?.textContent;
  await waitFor(() => expect(badge()).toBe('5'));
  card.rerender(<DocumentThumbnail api={api as unknown as Api} docId="DOC-2" pageCount={4} title="DOC-2" />);
  expect(badge()).toBe('4');
  card.rerender(<DocumentThumbnail api={api as unknown as Api} docId="DOC-2" pageCount={1} title="DOC-2" />);
  expect(badge()).toBeUndefined();
  expect(api.getDocumentPages).toHaveBeenCalledTimes(1);
});
