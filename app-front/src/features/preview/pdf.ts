import { createPdfLoader, dataUrlToBytes, type PdfLibrary, type PdfLoadingTask } from 'front-shared/pdf';

// pdf.js is fetched on the first PDF; it parses in its worker, served from the front end's own
// assets.
const loadPdfJs = createPdfLoader({
  library: () => import('pdfjs-dist'),
  worker: () => import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
});

type FromBase64 = (text: string) => Uint8Array;

// The bytes of a data URL, decoded by the browser itself: a scan of tens of megabytes decoded
// in a script loop a byte at a time keeps the page busy for a noticeable while.
export async function dataUrlBytes(dataUrl: string): Promise<Uint8Array> {
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;
  const comma = dataUrl.indexOf(',');
  if (typeof fromBase64 === 'function' && comma >= 0 && dataUrl.slice(0, comma).endsWith(';base64')) {
    try {
      return fromBase64(dataUrl.slice(comma + 1));
    } catch {
      // Not strict Base64: the other ways below are lenient.
    }
  }
  if (typeof fetch === 'function' && dataUrl.startsWith('data:')) {
    try {
      return new Uint8Array(await (await fetch(dataUrl)).arrayBuffer());
    } catch {
      // A data URL the browser refuses: decoded by hand below.
    }
  }
  return dataUrlToBytes(dataUrl);
}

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

// pdf.js takes the bytes without a copy: they move to its worker. `onBytes` is told when they are
// made, before pdf.js parses them.
export async function openPdf(dataUrl: string, onBytes?: () => void): Promise<PdfLoadingTask> {
  const [{ lib, worker }, data] = await Promise.all([pdfWorker(), dataUrlBytes(dataUrl)]);
  onBytes?.();
  return lib.getDocument({ data, worker });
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
