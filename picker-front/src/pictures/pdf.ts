// pdf.js and its worker are separate assets, fetched on the first PDF and shared by the
// thumbnails and the preview.
import { createPdfLoader, dataUrlToBytes, type PdfLibrary, type PdfLoadingTask } from 'front-shared/pdf';

export { dataUrlToBytes };
export type { PdfDocument, PdfLoadingTask, PdfPage, PdfRenderTask } from 'front-shared/pdf';

let loader = createPdfLoader({
  library: () => import('pdfjs-dist'),
  worker: () => import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
});

export function loadPdfLibrary(): Promise<PdfLibrary> {
  return loader();
}

// One pdf.js worker for the window, shared by every thumbnail and preview: each document opened
// with a worker of its own would start one more, which takes long on a busy machine.
interface PdfWorker {
  destroyed: boolean;
}
type WorkerLibrary = PdfLibrary & {
  PDFWorker?: new () => PdfWorker;
  getDocument(src: { data: Uint8Array; worker?: PdfWorker }): PdfLoadingTask;
};
let worker: PdfWorker | null = null;

export function openPdf(lib: PdfLibrary, data: Uint8Array): PdfLoadingTask {
  const l = lib as WorkerLibrary;
  if (!l.PDFWorker) return l.getDocument({ data });
  if (!worker || worker.destroyed) worker = new l.PDFWorker();
  return l.getDocument({ data, worker });
}

export function setPdfLibraryForTests(lib: () => Promise<PdfLibrary>) {
  loader = lib;
  worker = null;
}

// The text after the last point of the path, lower-cased; a path without a point is its own kind.
export function fileExtension(path: string): string {
  const dot = path.lastIndexOf('.');
  return (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
}

export const isPdf = (path: string) => fileExtension(path) === 'pdf';

export function pixelRatio(): number {
  return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
}
