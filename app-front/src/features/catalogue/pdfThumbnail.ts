import type { ThumbnailReply, ThumbnailRequest } from './pdfThumbnailMessages';

// A PDF's first page drawn by the thumbnail worker, in device pixels, with its size in CSS pixels.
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
// they are copied there.
type Draw = (bytes: Uint8Array, cssWidth: number, ratio: number) => DrawingThumbnail;

// One worker, started on the first thumbnail, draws every PDF thumbnail; each reply is matched to
// its request by number. A worker that fails to start fails what it was asked and is not started
// again.
export function createThumbnailDrawer(start: (() => ThumbnailWorker) | null): Draw {
  let worker: ThumbnailWorker | null = null;
  let broken = start === null;
  let lastId = 0;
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
    } catch {
      breakDown();
    }
    return worker;
  };

  return (bytes, cssWidth, ratio) => {
    const id = ++lastId;
    const promise = new Promise<DrawnThumbnail>((resolve, reject) => {
      const w = running();
      if (!w) return reject(new NoThumbnailWorker());
      waiting.set(id, { resolve, reject });
      const request: ThumbnailRequest = { kind: 'draw', id, bytes, cssWidth, ratio };
      try {
        w.postMessage(request, [bytes.buffer]);
      } catch {
        // Bytes the window handed over cannot move to another thread: the worker gets a copy.
        w.postMessage(request);
      }
    });
    return {
      promise,
      cancel: () => {
        if (waiting.delete(id)) worker?.postMessage({ kind: 'cancel', id });
      },
    };
  };
}

const canDrawOffThread = typeof Worker === 'function' && typeof OffscreenCanvas === 'function';

export const drawPdfThumbnail: Draw = createThumbnailDrawer(
  canDrawOffThread
    ? () => new Worker(new URL('./pdfThumbnail.worker.ts', import.meta.url), { type: 'module' })
    : null,
);
