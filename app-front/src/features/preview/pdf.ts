import { createPdfLoader, type PdfLibrary, type PdfLoadingTask } from 'front-shared/pdf';
import type { FilePreview } from './api/filePreview';

// pdf.js is fetched on the first PDF; it parses in its worker, served from the front end's own
// assets.
const loadPdfJs = createPdfLoader({
  library: () => import('pdfjs-dist'),
  worker: () => import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
});

interface PdfWorker {
  destroyed: boolean;
}
interface RangeTransport {
  requestDataRange(begin: number, end: number): void;
  onDataRange(begin: number, chunk: Uint8Array): void;
}
type WithWorkers = PdfLibrary & {
  PDFWorker: new (params?: { name?: string }) => PdfWorker;
  PDFDataRangeTransport: new (length: number, initialData: Uint8Array | null) => RangeTransport;
  getDocument(src: {
    range: RangeTransport;
    worker?: PdfWorker;
    disableAutoFetch?: boolean;
    rangeChunkSize?: number;
  }): PdfLoadingTask;
};

// The parts of a file pdf.js asks for at a time.
const RANGE = 1 << 20;

// One pdf.js worker for every PDF the page opens: on a worker of its own, each document started a
// worker anew and parsed pdf.js's megabyte of script again before it could read a byte.
let worker: PdfWorker | null = null;

async function pdfWorker(): Promise<{ lib: WithWorkers; worker: PdfWorker }> {
  const lib = (await loadPdfJs()) as WithWorkers;
  if (!worker || worker.destroyed) worker = new lib.PDFWorker({ name: 'quobel-pdf' });
  return { lib, worker };
}

// pdf.js fetched and its worker started ahead of the first PDF, while the preview has nothing
// better to do; a failure is left for the PDF that needs it to report.
export function preloadPdfJs(): void {
  pdfWorker().catch(() => {});
}

// pdf.js reads the file through the parts it asks for: only what a page needs crosses to its
// worker, each part as a copy of its own, and the page keeps the file's bytes (bytes the window
// handed over cannot move to another thread, and a whole scan copied at once costs a fault for
// every page of fresh memory). `onBytes` is told when the bytes are in hand.
export async function openPdf(file: FilePreview, onBytes?: () => void): Promise<PdfLoadingTask> {
  const [{ lib, worker }, data] = await Promise.all([pdfWorker(), file.bytes()]);
  onBytes?.();
  const range = new lib.PDFDataRangeTransport(data.byteLength, null);
  range.requestDataRange = (begin, end) => {
    const stop = Math.min(end, data.byteLength);
    // A part that is the whole buffer would be moved, not copied: it is given a copy.
    const part = begin === 0 && stop === data.byteLength ? data.slice() : data.subarray(begin, stop);
    queueMicrotask(() => range.onDataRange(begin, part));
  };
  // Only the parts pages ask for, not the rest of the file behind them.
  return lib.getDocument({ range, worker, disableAutoFetch: true, rangeChunkSize: RANGE });
}

// A file is taken for a PDF by the extension of its stored path alone.
export function isPdfPath(path: string | null | undefined): boolean {
  const p = path ?? '';
  const dot = p.lastIndexOf('.');
  return dot >= 0 && p.slice(dot + 1).toLowerCase() === 'pdf';
}

export function pixelRatio(): number {
  const r = typeof window !== 'undefined' ? window.devicePixelRatio : 0;
  return r > 0 ? r : 1;
}
