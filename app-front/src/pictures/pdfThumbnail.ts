import type { ThumbnailReply, ThumbnailRequest } from './pdfThumbnailMessages';

// A PDF's page drawn by the thumbnail worker, in device pixels, with its size in CSS pixels.
export interface DrawnThumbnail {
  bitmap: ImageBitmap;
  width: number;
  height: number;
}

export interface DrawingThumbnail {
  promise: Promise<DrawnThumbnail>;
  // Stops the drawing; its promise is then never settled.
  cancel(): void;
}

// What the drawer needs of a worker (a stand-in in tests).
export interface ThumbnailWorker {
  postMessage(message: ThumbnailRequest, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<ThumbnailReply>) => void): void;
  addEventListener(type: 'error', listener: (event: Event) => void): void;
  terminate(): void;
}

// The worker cannot draw at all (it could not start, or this page has no workers or off-screen
// canvases): the caller draws on the page's thread instead.
export class NoThumbnailWorker extends Error {
  constructor() {
    super('no thumbnail worker');
  }
}

// The PDF's bytes move to the worker where they can (they are then gone from the page), else
// they are copied there. `page` is the page of the PDF a card's first page shows.
type Draw = ((bytes: Uint8Array, cssWidth: number, ratio: number, page?: number) => DrawingThumbnail) & {
  // Holds the drawing (a thumbnail being drawn waits between its steps) until every returned
  // function was called.
  pause(): () => void;
};

// Bytes the window handed over cannot move, and copying them is writing fresh memory, which costs
// the page's thread far more than the copy itself (some 30-150 ms for a 5 MB scan on a loaded
// machine, in one step): they go in pieces, each copied in a turn of its own. A large file goes
// in at most about 16 pieces, up to 2 MB each: every turn is a timer's, which waits 4 ms once
// nested this deep, and in 512 KB pieces a 30 MB PDF's thumbnail came so much later that its
// drawing fell on the preview's zoom step.
export const PIECE_BYTES = 512 * 1024;
const MAX_PIECE_BYTES = 2 * 1024 * 1024;
const FEW_PIECES = 16;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export interface DrawerOptions {
  // The smallest piece.
  pieceBytes?: number;
  // Resolves when the page has had a turn since it was called.
  nextTurn?: () => Promise<void>;
}

// One worker, started on the first thumbnail, draws every PDF thumbnail; each reply is matched to
// its request by number. A worker that fails to start fails what it was asked and is not started
// again.
export function createThumbnailDrawer(
  start: (() => ThumbnailWorker) | null,
  { pieceBytes = PIECE_BYTES, nextTurn = nextTask }: DrawerOptions = {},
): Draw {
  let worker: ThumbnailWorker | null = null;
  let broken = start === null;
  let lastId = 0;
  let pauses = 0;
  const waiting = new Map<number, { resolve: (t: DrawnThumbnail) => void; reject: (e: Error) => void }>();

  const breakDown = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    const failed = [...waiting.values()];
    waiting.clear();
    for (const w of failed) w.reject(new NoThumbnailWorker());
  };

  const running = (): ThumbnailWorker | null => {
    if (broken || !start) return null;
    if (worker) return worker;
    try {
      const w = start();
      w.addEventListener('message', ({ data }) => {
        const asked = waiting.get(data.id);
        if (!asked) {
          // Cancelled meanwhile: its picture is not needed.
          if ('bitmap' in data) data.bitmap.close();
          return;
        }
        waiting.delete(data.id);
        if ('bitmap' in data) asked.resolve({ bitmap: data.bitmap, width: data.width, height: data.height });
        else asked.reject(new Error(data.error));
      });
      w.addEventListener('error', breakDown);
      worker = w;
      if (pauses > 0) w.postMessage({ kind: 'pause' });
    } catch {
      breakDown();
    }
    return worker;
  };

  // The copies go while the drawing is still wanted and the worker still the one asked.
  const sendInPieces = async (w: ThumbnailWorker, id: number, bytes: Uint8Array, page: number, cssWidth: number, ratio: number) => {
    w.postMessage({ kind: 'begin', id, length: bytes.byteLength, page, cssWidth, ratio });
    const size = Math.max(pieceBytes, Math.min(MAX_PIECE_BYTES, Math.ceil(bytes.byteLength / FEW_PIECES)));
    for (let offset = 0; offset < bytes.byteLength; offset += size) {
      await nextTurn();
      if (!waiting.has(id) || worker !== w) return;
      const piece = bytes.slice(offset, offset + size);
      w.postMessage({ kind: 'piece', id, offset, bytes: piece }, [piece.buffer]);
    }
  };

  const draw = (bytes: Uint8Array, cssWidth: number, ratio: number, page = 1): DrawingThumbnail => {
    const id = ++lastId;
    const promise = new Promise<DrawnThumbnail>((resolve, reject) => {
      const w = running();
      if (!w) return reject(new NoThumbnailWorker());
      waiting.set(id, { resolve, reject });
      try {
        w.postMessage({ kind: 'draw', id, bytes, page, cssWidth, ratio }, [bytes.buffer]);
      } catch {
        sendInPieces(w, id, bytes, page, cssWidth, ratio).catch((e: unknown) => {
          if (waiting.delete(id)) reject(e instanceof Error ? e : new Error(String(e)));
        });
      }
    });
    return {
      promise,
      cancel: () => {
        if (waiting.delete(id)) worker?.postMessage({ kind: 'cancel', id });
      },
    };
  };

  const pause = () => {
    if (pauses++ === 0) worker?.postMessage({ kind: 'pause' });
    let released = false;
    return () => {
      if (released) return;
      released = true;
      if (--pauses === 0) worker?.postMessage({ kind: 'resume' });
    };
  };

  return Object.assign(draw, { pause });
}

const canDrawOffThread = typeof Worker === 'function' && typeof OffscreenCanvas === 'function';

export const drawPdfThumbnail: Draw = createThumbnailDrawer(
  canDrawOffThread
    ? () => new Worker(new URL('./pdfThumbnail.worker.ts', import.meta.url), { type: 'module' })
    : null,
);

// Every PDF thumbnail being drawn waits until the returned function is called.
export const pausePdfThumbnails = (): (() => void) => drawPdfThumbnail.pause();
