import type { PDFDocumentLoadingTask } from 'pdfjs-dist';

type PdfJs = typeof import('pdfjs-dist');

let pdfjs: Promise<PdfJs> | null = null;

// pdf.js is loaded on first use; it parses in its worker, served from the front end's own assets.
export function loadPdfJs(): Promise<PdfJs> {
  if (!pdfjs) {
    pdfjs = Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]).then(
      ([lib, worker]) => {
        lib.GlobalWorkerOptions.workerSrc = worker.default;
        return lib;
      },
    );
  }
  return pdfjs;
}

// The bytes of a data URL: its base64 part after the first comma (the whole text without one).
export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const b64 = comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export async function openPdf(dataUrl: string): Promise<PDFDocumentLoadingTask> {
  const lib = await loadPdfJs();
  return lib.getDocument({ data: dataUrlBytes(dataUrl) });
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
