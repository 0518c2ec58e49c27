// pdf.js set-up shared by both front ends. The library and its worker are separate script
// assets fetched on the first PDF; the caller names them with its own dynamic imports so that
// the bundler of each front end places the files.

// The parts of pdf.js that the front ends use.
export interface PdfLibrary {
  GlobalWorkerOptions: { workerSrc: string };
  getDocument(src: { data: Uint8Array }): PdfLoadingTask;
}

export interface PdfLoadingTask {
  promise: Promise<PdfDocument>;
  destroy(): Promise<void> | void;
}

export interface PdfDocument {
  numPages: number;
  getPage(n: number): Promise<PdfPage>;
  destroy(): Promise<void> | void;
}

export interface PdfViewport {
  width: number;
  height: number;
}

export interface PdfRenderTask {
  promise: Promise<void>;
  cancel(): void;
}

export interface PdfPage {
  getViewport(options: { scale: number; rotation?: number }): PdfViewport;
  rotate: number;
  render(options: {
    canvasContext: CanvasRenderingContext2D;
    canvas?: HTMLCanvasElement;
    viewport: PdfViewport;
    transform?: number[];
  }): PdfRenderTask;
  cleanup(): void;
}

export interface PdfSources {
  library: () => Promise<unknown>;
  // A module whose default export is the worker script's address.
  worker: () => Promise<{ default: string }>;
}

// One loader per front end: the first call fetches pdf.js and the worker's address, sets the
// worker and keeps the module; a failed load keeps nothing, so the next call tries again.
export function createPdfLoader(sources: PdfSources): () => Promise<PdfLibrary> {
  let kept: PdfLibrary | null = null;
  return async () => {
    if (kept) return kept;
    const [lib, worker] = await Promise.all([sources.library(), sources.worker()]);
    const pdf = lib as PdfLibrary;
    pdf.GlobalWorkerOptions.workerSrc = worker.default;
    kept = pdf;
    return pdf;
  };
}

// The bytes of a data URL: the Base64 text after its first comma (the whole text without one).
export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const text = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
