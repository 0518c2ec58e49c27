// The page of a PDF that a card's first page shows, drawn for its thumbnail away from the page's
// thread: the file's bytes (moved here from the page) parsed, the page's drawing replayed on an
// off-screen canvas and handed back as a picture.
// On the page's thread a scan of a few megabytes held it for a tenth of a second or more.
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist';
import parserUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import type { ThumbnailReply, ThumbnailRequest } from './pdfThumbnailMessages';
import { pageInFile } from './pageInFile';

interface Scope {
  onmessage: ((event: MessageEvent<ThumbnailRequest>) => void) | null;
  postMessage(message: ThumbnailReply, transfer?: Transferable[]): void;
  fonts?: unknown;
}
const scope = self as unknown as Scope;

// The page's drawing asks for scratch canvases (masks, patterns): off-screen ones here.
interface CanvasAndContext {
  canvas: OffscreenCanvas | null;
  context: OffscreenCanvasRenderingContext2D | null;
}
class OffscreenCanvasFactory {
  create(width: number, height: number): CanvasAndContext {
    if (width <= 0 || height <= 0) throw new Error('Invalid canvas size');
    const canvas = new OffscreenCanvas(width, height);
    return { canvas, context: canvas.getContext('2d', { willReadFrequently: true }) };
  }
  reset(target: CanvasAndContext, width: number, height: number) {
    if (!target.canvas) throw new Error('Canvas is not specified');
    target.canvas.width = width;
    target.canvas.height = height;
  }
  destroy(target: CanvasAndContext) {
    if (target.canvas) {
      target.canvas.width = 0;
      target.canvas.height = 0;
    }
    target.canvas = null;
    target.context = null;
  }
}

// Colour filters are made of SVG elements of a document, which a worker has none of: the page is
// drawn without them, as the browser does when it cannot make one.
class NoFilters {
  addFilter() {
    return 'none';
  }
  addHCMFilter() {
    return 'none';
  }
  addAlphaFilter() {
    return 'none';
  }
  addLuminosityFilter() {
    return 'none';
  }
  addHighlightHCMFilter() {
    return 'none';
  }
  destroy() {}
}

// pdf.js parses in a worker of its own, started from here (a worker has no page address for it
// to start one itself); where workers cannot start workers it parses in this one.
let parserReady = false;
function startParser() {
  if (parserReady) return;
  parserReady = true;
  GlobalWorkerOptions.workerSrc = parserUrl;
  if (typeof Worker === 'function') {
    try {
      GlobalWorkerOptions.workerPort = new Worker(parserUrl, { type: 'module' });
    } catch {
      // Parsed in this worker instead.
    }
  }
}

// The thumbnails being drawn, so that a card that leaves can stop its own.
const drawing = new Map<number, () => void>();

// While the page has something more urgent to draw, each thumbnail waits before its next step.
let paused = false;
const held: (() => void)[] = [];
const whenGoing = (): Promise<void> => (paused ? new Promise((resolve) => held.push(resolve)) : Promise.resolve());
function resumeAll() {
  paused = false;
  for (const next of held.splice(0)) next();
}

async function draw({ id, bytes, page: wanted, cssWidth, ratio }: Extract<ThumbnailRequest, { kind: 'draw' }>) {
  let cancelled = false;
  let stopRender: (() => void) | null = null;
  drawing.set(id, () => {
    cancelled = true;
    stopRender?.();
  });
  // A thumbnail whose card left during a pause is not started at all.
  await whenGoing();
  if (cancelled) {
    drawing.delete(id);
    throw new Error('cancelled');
  }
  startParser();
  const task = getDocument({
    data: bytes,
    // Fonts load into the worker's own font set.
    ownerDocument: { fonts: scope.fonts },
    CanvasFactory: OffscreenCanvasFactory,
    FilterFactory: NoFilters,
  } as unknown as Parameters<typeof getDocument>[0]);
  try {
    const doc = await task.promise;
    await whenGoing();
    if (cancelled) throw new Error('cancelled');
    const page = await doc.getPage(pageInFile(wanted, doc.numPages));
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: cssWidth / base.width });
    const canvas = new OffscreenCanvas(Math.max(1, Math.floor(viewport.width * ratio)), Math.max(1, Math.floor(viewport.height * ratio)));
    const context = canvas.getContext('2d');
    if (!context || cancelled) throw new Error('cancelled');
    const render = page.render({
      // With no canvas named pdf.js draws through the given context (the off-screen canvas is no
      // page element).
      canvas: null,
      canvasContext: context as unknown as CanvasRenderingContext2D,
      viewport,
      ...(ratio !== 1 ? { transform: [ratio, 0, 0, ratio, 0, 0] } : {}),
    });
    stopRender = () => render.cancel();
    // Between its steps (about 15 ms each) the drawing waits out a pause.
    (render as unknown as { onContinue: (next: () => void) => void }).onContinue = (next) => {
      if (paused) held.push(next);
      else next();
    };
    await render.promise;
    page.cleanup();
    const bitmap = canvas.transferToImageBitmap();
    scope.postMessage({ id, bitmap, width: Math.floor(viewport.width), height: Math.floor(viewport.height) }, [bitmap]);
  } finally {
    drawing.delete(id);
    await task.destroy();
  }
}

// The PDFs coming in pieces, until their last piece is in.
const assembling = new Map<number, { request: Extract<ThumbnailRequest, { kind: 'begin' }>; bytes: Uint8Array; missing: number }>();

function drawAndReply(request: Extract<ThumbnailRequest, { kind: 'draw' }>) {
  draw(request).catch((e: unknown) => {
    scope.postMessage({ id: request.id, error: e instanceof Error ? e.message : String(e) });
  });
}

scope.onmessage = (event) => {
  const request = event.data;
  switch (request.kind) {
    case 'pause':
      paused = true;
      return;
    case 'resume':
      resumeAll();
      return;
    case 'cancel':
      assembling.delete(request.id);
      drawing.get(request.id)?.();
      return;
    case 'begin': {
      const { id, length, page, cssWidth, ratio } = request;
      // Nothing follows an empty file: it is drawn (and fails) at once.
      if (length === 0) drawAndReply({ kind: 'draw', id, bytes: new Uint8Array(0), page, cssWidth, ratio });
      else assembling.set(id, { request, bytes: new Uint8Array(length), missing: length });
      return;
    }
    case 'piece': {
      const coming = assembling.get(request.id);
      if (!coming) return;
      coming.bytes.set(request.bytes, request.offset);
      coming.missing -= request.bytes.byteLength;
      if (coming.missing > 0) return;
      assembling.delete(request.id);
      const { id, page, cssWidth, ratio } = coming.request;
      drawAndReply({ kind: 'draw', id, bytes: coming.bytes, page, cssWidth, ratio });
      return;
    }
    case 'draw':
      drawAndReply(request);
  }
};
