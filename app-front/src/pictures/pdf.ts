import { createPdfLoader, type PdfLibrary, type PdfLoadingTask } from 'front-shared/pdf';
import type { FilePreview } from './filePreview';

// pdf.js is fetched on the first PDF; it parses in its worker, served from the front end's own
// assets.
const loadPdfJs = createPdfLoader({
  library: () => import('pdfjs-dist'),
  worker: () => import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
});

interface PdfWorker {
  destroyed: boolean;
}
type WithWorkers = PdfLibrary & {
  PDFWorker: new (params?: { name?: string }) => PdfWorker;
  getDocument(src: { data: Uint8Array; worker?: PdfWorker }): PdfLoadingTask;
};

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

// Bytes pdf.js can move to its worker: these very bytes where they can move, else a copy. Bytes
// the window handed over cannot (the engine lent them to the page's extension), and pdf.js asking
// for them part by part cost more in round trips to the page than one copy.
export function movableBytes(bytes: Uint8Array): Uint8Array {
  if (bytes.byteLength !== bytes.buffer.byteLength) return bytes.slice();
  try {
    return new Uint8Array(structuredClone(bytes.buffer, { transfer: [bytes.buffer] }));
  } catch {
    return bytes.slice();
  }
}

// pdf.js takes the bytes without another copy: they move to its worker. `onBytes` is told when
// they are in hand, before pdf.js parses them.
export async function openPdf(file: FilePreview, onBytes?: () => void): Promise<PdfLoadingTask> {
  const [{ lib, worker }, data] = await Promise.all([pdfWorker(), file.bytes()]);
  onBytes?.();
  return lib.getDocument({ data: movableBytes(data), worker });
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
