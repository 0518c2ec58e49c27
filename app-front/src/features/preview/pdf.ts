import { createPdfLoader, dataUrlToBytes, type PdfLoadingTask } from 'front-shared/pdf';

// pdf.js is fetched on the first PDF; it parses in its worker, served from the front end's own
// assets.
const loadPdfJs = createPdfLoader({
  library: () => import('pdfjs-dist'),
  worker: () => import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
});

export async function openPdf(dataUrl: string): Promise<PdfLoadingTask> {
  const lib = await loadPdfJs();
  return lib.getDocument({ data: dataUrlToBytes(dataUrl) });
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
