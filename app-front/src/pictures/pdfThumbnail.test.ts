import { describe, expect, it, vi } from 'vitest';
import { createThumbnailDrawer, NoThumbnailWorker, type ThumbnailWorker } from './pdfThumbnail';
import type { ThumbnailReply, ThumbnailRequest } from './pdfThumbnailMessages';

// A worker the test answers by hand: what it was asked, and a way to reply or to fail.
// Bytes in `pinned` cannot move, as the page's own engine refuses to move bytes handed over by
// the window.
function fakeWorker({ pinned = [] as ArrayBufferLike[] } = {}) {
  const asked: ThumbnailRequest[] = [];
  const moved: Transferable[][] = [];
  const listeners: { message: ((e: MessageEvent<ThumbnailReply>) => void)[]; error: ((e: Event) => void)[] } = {
    message: [],
    error: [],
  };
  const worker = {
    postMessage: (m: ThumbnailRequest, transfer?: Transferable[]) => {
      if (transfer?.some((t) => pinned.includes(t as ArrayBuffer))) throw new TypeError('Cannot transfer an ArrayBuffer');
      asked.push(m);
      moved.push(transfer ?? []);
    },
    addEventListener: (type: 'message' | 'error', listener: never) => listeners[type].push(listener),
    terminate: vi.fn(),
  } as unknown as ThumbnailWorker & { terminate: ReturnType<typeof vi.fn> };
  return {
    worker,
    asked,
    moved,
    reply: (data: ThumbnailReply) => listeners.message.forEach((l) => l({ data } as MessageEvent<ThumbnailReply>)),
    fail: () => listeners.error.forEach((l) => l(new Event('error'))),
  };
}

const pdf = (text: string) => new TextEncoder().encode(text);
const picture = (name: string) => ({ name, close: vi.fn() }) as unknown as ImageBitmap & { close: ReturnType<typeof vi.fn> };
const drawId = (r: ThumbnailRequest) => (r.kind === 'draw' || r.kind === 'begin' ? r.id : -1);

describe('PDF thumbnails drawn by a worker', () => {
  it('gives each card the picture of its own request when the replies come in another order', async () => {
    const fake = fakeWorker();
    const draw = createThumbnailDrawer(() => fake.worker);
    const bytes = [pdf('%PDF-A'), pdf('%PDF-B')];
    const first = draw(bytes[0], 176, 2);
    const second = draw(bytes[1], 176, 1, 3);
    // Page 1 unless the card's first page shows another page of its PDF.
    expect(fake.asked).toMatchObject([
      { kind: 'draw', bytes: bytes[0], page: 1, cssWidth: 176, ratio: 2 },
      { kind: 'draw', bytes: bytes[1], page: 3, cssWidth: 176, ratio: 1 },
    ]);
    // The bytes move to the worker rather than being copied there.
    expect(fake.moved).toEqual([[bytes[0].buffer], [bytes[1].buffer]]);
    const [a, b] = fake.asked.map(drawId);
    fake.reply({ id: b, bitmap: picture('b'), width: 176, height: 249 });
    fake.reply({ id: a, bitmap: picture('a'), width: 176, height: 124 });
    await expect(first.promise).resolves.toMatchObject({ bitmap: { name: 'a' }, height: 124 });
    await expect(second.promise).resolves.toMatchObject({ bitmap: { name: 'b' }, height: 249 });
  });

  // Turns of the page the test gives one at a time.
  function turns() {
    const waiting: (() => void)[] = [];
    return {
      nextTurn: () => new Promise<void>((resolve) => waiting.push(resolve)),
      give: async () => {
        waiting.shift()?.();
        await new Promise((resolve) => setTimeout(resolve, 0));
      },
      get asked() {
        return waiting.length;
      },
    };
  }

  // The bytes a piece at a time, in order, from the requests the worker was sent.
  const joined = (asked: ThumbnailRequest[]) =>
    asked.flatMap((r) => (r.kind === 'piece' ? [{ offset: r.offset, text: new TextDecoder().decode(r.bytes) }] : []));

  it('sends the bytes that cannot move as moved copies of pieces, one piece a turn', async () => {
    const bytes = pdf('%PDF-1.4 ab');
    const fake = fakeWorker({ pinned: [bytes.buffer] });
    const page = turns();
    const draw = createThumbnailDrawer(() => fake.worker, { pieceBytes: 4, nextTurn: page.nextTurn });
    const drawing = draw(bytes, 176, 2, 2);
    // Nothing is copied in the caller's own step.
    expect(fake.asked).toEqual([{ kind: 'begin', id: expect.any(Number), length: 11, page: 2, cssWidth: 176, ratio: 2 }]);
    for (const pieces of [1, 2, 3]) {
      await page.give();
      expect(joined(fake.asked)).toHaveLength(pieces);
    }
    expect(page.asked).toBe(0);
    expect(joined(fake.asked)).toEqual([
      { offset: 0, text: '%PDF' },
      { offset: 4, text: '-1.4' },
      { offset: 8, text: ' ab' },
    ]);
    expect(fake.moved.slice(1)).toEqual(fake.asked.slice(1).map((r) => [(r as { bytes: Uint8Array }).bytes.buffer]));
    // The caller's bytes stay whole.
    expect(new TextDecoder().decode(bytes)).toBe('%PDF-1.4 ab');
    fake.reply({ id: drawId(fake.asked[0]), bitmap: picture('a'), width: 176, height: 249 });
    await expect(drawing.promise).resolves.toMatchObject({ bitmap: { name: 'a' } });
  });

  it('sends a large file in no more than 16 pieces, each larger than the smallest', async () => {
    const text = '%PDF-1.4 ' + 'x'.repeat(91);
    const bytes = pdf(text);
    const fake = fakeWorker({ pinned: [bytes.buffer] });
    const page = turns();
    const draw = createThumbnailDrawer(() => fake.worker, { pieceBytes: 4, nextTurn: page.nextTurn });
    draw(bytes, 176, 1);
    while (page.asked > 0) await page.give();
    const pieces = joined(fake.asked);
    expect(pieces.length).toBeLessThanOrEqual(16);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.map((p) => p.text).join('')).toBe(text);
    expect(pieces.map((p) => p.offset)).toEqual(pieces.map((_, i) => pieces.slice(0, i).reduce((n, p) => n + p.text.length, 0)));
  });

  it('sends no more pieces of a drawing cancelled meanwhile', async () => {
    const bytes = [pdf('%PDF-1.4 abcdefgh'), pdf('%PDF-1.7')];
    const fake = fakeWorker({ pinned: bytes.map((b) => b.buffer) });
    const page = turns();
    const draw = createThumbnailDrawer(() => fake.worker, { pieceBytes: 4, nextTurn: page.nextTurn });
    const left = draw(bytes[0], 176, 1);
    await page.give();
    left.cancel();
    const other = draw(bytes[1], 176, 1);
    while (page.asked > 0) await page.give();
    const [id, otherId] = fake.asked.filter((r) => r.kind === 'begin').map(drawId);
    expect(fake.asked.filter((r) => r.kind === 'piece' && r.id === id)).toHaveLength(1);
    expect(fake.asked.filter((r) => r.kind === 'piece' && r.id === otherId)).toHaveLength(2);
    expect(fake.asked).toContainEqual({ kind: 'cancel', id });
    fake.reply({ id: otherId, bitmap: picture('b'), width: 176, height: 249 });
    await expect(other.promise).resolves.toMatchObject({ bitmap: { name: 'b' } });
  });

  it('reports a PDF it cannot draw as that PDF\'s own failure, and keeps the worker', async () => {
    const fake = fakeWorker();
    const start = vi.fn(() => fake.worker);
    const draw = createThumbnailDrawer(start);
    const broken = draw(pdf('%PDF-A'), 176, 1);
    fake.reply({ id: drawId(fake.asked[0]), error: 'Invalid PDF structure.' });
    const failure = await broken.promise.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(NoThumbnailWorker);
    expect((failure as Error).message).toBe('Invalid PDF structure.');
    draw(pdf('%PDF-B'), 176, 1);
    expect(start).toHaveBeenCalledTimes(1);
    expect(fake.asked).toHaveLength(2);
  });

  it('stops a cancelled drawing in the worker and lets go of its late picture', async () => {
    const fake = fakeWorker();
    const draw = createThumbnailDrawer(() => fake.worker);
    const left = draw(pdf('%PDF-A'), 176, 1);
    const settled = vi.fn();
    left.promise.then(settled, settled);
    const id = drawId(fake.asked[0]);
    left.cancel();
    expect(fake.asked[1]).toEqual({ kind: 'cancel', id });
    const late = picture('late');
    fake.reply({ id, bitmap: late, width: 176, height: 249 });
    expect(late.close).toHaveBeenCalled();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).not.toHaveBeenCalled();
  });

  it('holds the drawing from the first pause until the last one is released, a worker started meanwhile too', () => {
    const fake = fakeWorker();
    const draw = createThumbnailDrawer(() => fake.worker);
    const kinds = () => fake.asked.map((m) => m.kind);
    const first = draw.pause();
    draw(pdf('%PDF-A'), 176, 1);
    expect(kinds()).toEqual(['pause', 'draw']);
    const second = draw.pause();
    first();
    first();
    expect(kinds()).toEqual(['pause', 'draw']);
    second();
    expect(kinds()).toEqual(['pause', 'draw', 'resume']);
    draw.pause()();
    expect(kinds()).toEqual(['pause', 'draw', 'resume', 'pause', 'resume']);
  });

  // Where the worker cannot draw at all, every card is told so, to draw on the page instead.
  it.each([
    ['the page has no workers', () => null],
    [
      'the worker cannot be made',
      () => () => {
        throw new Error('SecurityError');
      },
    ],
  ])('tells the card to draw it itself when %s', async (_, make) => {
    const draw = createThumbnailDrawer(make());
    await expect(draw(pdf('%PDF-A'), 176, 1).promise).rejects.toBeInstanceOf(NoThumbnailWorker);
  });

  it('tells every waiting card to draw itself when the worker fails to start, and never starts it again', async () => {
    const fake = fakeWorker();
    const start = vi.fn(() => fake.worker);
    const draw = createThumbnailDrawer(start);
    const waiting = [draw(pdf('A'), 176, 1), draw(pdf('B'), 176, 1)];
    fake.fail();
    for (const w of waiting) await expect(w.promise).rejects.toBeInstanceOf(NoThumbnailWorker);
    expect(fake.worker.terminate).toHaveBeenCalled();
    await expect(draw(pdf('C'), 176, 1).promise).rejects.toBeInstanceOf(NoThumbnailWorker);
    expect(start).toHaveBeenCalledTimes(1);
  });
});
