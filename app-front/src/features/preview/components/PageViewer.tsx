import { FileSearch } from 'lucide-react';
import type { PdfDocument, PdfPage, PdfRenderTask } from 'front-shared/pdf';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Api } from '../../../api';
import { cx } from '../../../ui';
import { EmptyState } from '../../../ui/EmptyState';
import type { FilePreview } from '../../../pictures/filePreview';
import type { PreviewPage } from '../../../records/preview';
import { isPdfPath, openPdf, pixelRatio, preloadPdfJs } from '../../../pictures/pdf';
import { pageInFile } from '../../../pictures/pageInFile';
import { markPreview } from '../previewMarks';
import { useShownPicture } from '../../../pictures/useShownPicture';
import { holdThumbnails } from '../../../pictures/thumbnailQueue';
import { pausePdfThumbnails } from '../../../pictures/pdfThumbnail';
import { readFilePreviewShared } from '../../../pictures/sharedRead';

export interface PageViewerProps {
  api: Api;
  page: PreviewPage;
  zoom: number;
  rotation: number;
  onZoomBy: (delta: number) => void;
}

function fileName(page: PreviewPage): string {
  return 'filename' in page ? page.filename : page.source_file_name;
}

// The page number inside its file: a smart page's page of its source, else the page's own.
function pageNumber(page: PreviewPage): number {
  const n = 'source_page_num' in page ? page.source_page_num : page.page_num;
  return Math.max(1, Number(n) || 1);
}

// A picture turned clockwise by the given degrees, as a PNG data URL; the unturned one when it
// cannot be decoded.
function turnPicture(src: string, degrees: number): Promise<string> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const a = (degrees * Math.PI) / 180;
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(w * Math.abs(Math.cos(a)) + h * Math.abs(Math.sin(a)));
      canvas.height = Math.ceil(w * Math.abs(Math.sin(a)) + h * Math.abs(Math.cos(a)));
      const ctx = canvas.getContext('2d');
      if (!ctx) return resolve(src);
      ctx.translate(canvas.width / 2, canvas.height / 2);
      ctx.rotate(a);
      ctx.drawImage(img, -w / 2, -h / 2);
      resolve(canvas.toDataURL('image/png'));
    };
    img.onerror = () => resolve(src);
    img.src = src;
  });
}

// Thumbnails wait until the returned function is called (once or more).
function thumbnailsWait(): () => void {
  const release = [holdThumbnails(), pausePdfThumbnails()];
  let done = false;
  return () => {
    if (done) return;
    done = true;
    for (const r of release) r();
  };
}

// One page shown in the preview: a picture, or every page of a PDF stacked with the current one
// scrolled into view. Dragging pans; Ctrl with the wheel zooms.
export function PageViewer({ api, page, zoom, rotation, onZoomBy }: PageViewerProps) {
  const path = page.stored_path ?? '';
  const [data, setData] = useState<{ path: string; file: FilePreview | null }>({ path: '', file: null });
  // What is shown is the file whose data is in, until the next one's comes: taken by the kind of
  // the file asked for, a picture still shown would be opened as a PDF (or a PDF drawn as a picture).
  const pdf = isPdfPath(data.path);
  const [error, setError] = useState('');
  const [doc, setDoc] = useState<{ proxy: PdfDocument; generation: number } | null>(null);
  const [shownSrc, setShownSrc] = useState('');
  const [width, setWidth] = useState(0);
  // The scroll container is observed through a callback ref: the element changes between the
  // loading message, a picture and a PDF, and the one on screen is the one to measure.
  const scroller = useRef<HTMLDivElement | null>(null);
  const [scrollEl, setScrollEl] = useState<HTMLDivElement | null>(null);
  const setScroller = useCallback((el: HTMLDivElement | null) => {
    scroller.current = el;
    setScrollEl(el);
  }, []);
  const canvases = useRef<(HTMLCanvasElement | null)[]>([]);
  const scrolledFor = useRef('');
  const zoomBy = useRef(onZoomBy);
  useLayoutEffect(() => {
    zoomBy.current = onZoomBy;
  });

  useEffect(preloadPdfJs, []);

  // A PDF chosen for the preview goes before the cards' thumbnails: none starts and a thumbnail
  // being drawn waits until its current page is drawn (or cannot be), and again while that page
  // is drawn anew (zoomed, turned). Both wanted the same processors, and on two a long PDF's
  // thumbnail drawn meanwhile made the page come about a third later.
  const previewFirst = useRef<(() => void) | null>(null);
  useEffect(() => {
    if (!isPdfPath(path)) return;
    const done = thumbnailsWait();
    previewFirst.current = done;
    return done;
  }, [path]);
  const shownFirst = () => previewFirst.current?.();

  // The file's data, read anew whenever the path changes; the previous page stays until it comes.
  useEffect(() => {
    if (!path) return;
    let gone = false;
    markPreview('asked');
    readFilePreviewShared(api, path)
      .then((file) => {
        if (gone) return;
        markPreview('answer');
        setError('');
        setData({ path, file });
      })
      .catch(() => {
        if (gone) return;
        setData({ path, file: null });
        shownFirst();
      });
    return () => {
      gone = true;
    };
  }, [api, path]);
  const file = path ? data.file : null;

  const pictureSrc = useShownPicture(pdf ? null : file);

  // A turned picture is drawn anew on a canvas.
  useEffect(() => {
    if (!pictureSrc) return;
    let gone = false;
    const shown = rotation === 0 ? Promise.resolve(pictureSrc) : turnPicture(pictureSrc, rotation);
    void shown.then((src) => {
      if (!gone) setShownSrc(src);
    });
    return () => {
      gone = true;
    };
  }, [pictureSrc, rotation]);

  // The PDF document, opened once per file.
  useEffect(() => {
    if (!pdf || !file) return;
    let gone = false;
    let held: PdfDocument | null = null;
    let destroyTask: (() => void) | null = null;
    (async () => {
      const task = await openPdf(file, () => markPreview('bytes'));
      destroyTask = () => void task.destroy();
      if (gone) return destroyTask();
      const proxy = await task.promise;
      if (gone) return void proxy.destroy();
      markPreview('opened');
      if (proxy.numPages === 0) shownFirst();
      held = proxy;
      setDoc((prev) => ({ proxy, generation: (prev?.generation ?? 0) + 1 }));
    })().catch(() => {
      if (gone) return;
      setError('Не удалось открыть PDF');
      shownFirst();
    });
    return () => {
      gone = true;
      if (held) void held.destroy();
      else destroyTask?.();
      setDoc(null);
    };
  }, [pdf, file]);

  // The width the pages are fitted to.
  useLayoutEffect(() => {
    const el = scrollEl;
    if (!el) return;
    const measure = () => setWidth(Math.floor(el.clientWidth));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [scrollEl]);

  const pageCount = doc?.proxy.numPages ?? 0;
  // A page whose number lies past its file's pages (a page cut out into a one-page PDF, at a later
  // place of its document) shows the file's page, instead of asking the PDF for a page it lacks.
  const current = pageInFile(pageNumber(page), pageCount);

  // Each run draws the current page first: it is asked for, sized, scrolled to the top and drawn
  // before the other pages of a long PDF are even asked for. Until their own sizes are known the
  // other pages take the current page's, so drawing a page never moves the others in the usual
  // case of pages of one size; when a size differs the current page is brought back to the top,
  // unless the strip was scrolled meanwhile. Every page is drawn off screen and copied in one step.
  // A newer run stops an older one.
  useEffect(() => {
    if (!pdf || !doc || pageCount === 0) return;
    let superseded = false;
    const tasks: PdfRenderTask[] = [];
    const currentDrawn = thumbnailsWait();
    const r = pixelRatio();
    const place = (pdfPage: PdfPage, n: number) => {
      const base = pdfPage.getViewport({ scale: 1, rotation });
      const fitWidth = Math.max(1, width || scroller.current?.clientWidth || base.width);
      const viewport = pdfPage.getViewport({ scale: Math.max(0.1, (fitWidth / base.width) * zoom), rotation });
      const canvas = canvases.current[n - 1];
      if (canvas) {
        canvas.style.width = `${Math.floor(viewport.width)}px`;
        canvas.style.height = `${Math.floor(viewport.height)}px`;
      }
      return { canvas, pdfPage, viewport };
    };
    const draw = async ({ canvas, pdfPage, viewport }: ReturnType<typeof place>) => {
      if (!canvas) return;
      const off = document.createElement('canvas');
      off.width = Math.floor(viewport.width * r);
      off.height = Math.floor(viewport.height * r);
      const context = off.getContext('2d');
      if (!context) return;
      const task = pdfPage.render({
        canvasContext: context,
        viewport,
        ...(r !== 1 ? { transform: [r, 0, 0, r, 0, 0] } : {}),
      });
      tasks.push(task);
      await task.promise;
      pdfPage.cleanup();
      if (superseded) return;
      canvas.width = off.width;
      canvas.height = off.height;
      canvas.getContext('2d')?.drawImage(off, 0, 0);
    };
    (async () => {
      setError('');
      const first = place(await doc.proxy.getPage(current), current);
      if (superseded) return first.pdfPage.cleanup();
      for (const [i, canvas] of canvases.current.entries()) {
        if (!canvas || i + 1 === current || i >= pageCount) continue;
        canvas.style.width = first.canvas?.style.width ?? '';
        canvas.style.height = first.canvas?.style.height ?? '';
      }
      // A new page, document, zoom or turn brings the current page to the top; a resize alone does not.
      const scrollKey = `${doc.generation}|${pageCount}|${current}|${zoom}|${rotation}`;
      const bringToTop = scrolledFor.current !== scrollKey;
      if (bringToTop) {
        scrolledFor.current = scrollKey;
        first.canvas?.scrollIntoView({ block: 'start', inline: 'nearest' });
      }
      const scrolledTo = scroller.current?.scrollTop;
      await draw(first);
      if (superseded) return;
      markPreview('drawn');
      currentDrawn();
      shownFirst();
      const others = Array.from({ length: pageCount }, (_, i) => i + 1).filter((n) => n !== current);
      const pages = await Promise.all(others.map((n) => doc.proxy.getPage(n)));
      if (superseded) return pages.forEach((p) => p.cleanup());
      const sized = pages.map((pdfPage, i) => place(pdfPage, others[i]));
      if (bringToTop && scroller.current?.scrollTop === scrolledTo) {
        first.canvas?.scrollIntoView({ block: 'start', inline: 'nearest' });
      }
      for (const one of sized) {
        await draw(one);
        if (superseded) return;
      }
    })().catch((e: unknown) => {
      const cancelled = e instanceof Error && e.name === 'RenderingCancelledException';
      currentDrawn();
      if (superseded || cancelled) return;
      setError('Не удалось отрисовать PDF');
      shownFirst();
    });
    return () => {
      superseded = true;
      currentDrawn();
      for (const t of tasks) t.cancel();
    };
  }, [pdf, doc, pageCount, current, width, zoom, rotation, file]);

  // Ctrl or Cmd with the wheel zooms by a tenth.
  useEffect(() => {
    const el = scrollEl;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      zoomBy.current(e.deltaY > 0 ? -0.1 : 0.1);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [scrollEl]);

  const onPanStart = (e: ReactMouseEvent) => {
    const el = scroller.current;
    if (e.button !== 0 || !el) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, left: el.scrollLeft, top: el.scrollTop };
    el.style.cursor = 'grabbing';
    const move = (ev: MouseEvent) => {
      el.scrollLeft = start.left - (ev.clientX - start.x);
      el.scrollTop = start.top - (ev.clientY - start.y);
    };
    const up = () => {
      el.style.cursor = '';
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  if (!file) {
    return (
      <EmptyState
        className="wf-empty wf-empty--text"
        icon={<FileSearch size={18} />}
        title="Загрузка превью"
        text="Читаю страницу документа"
      />
    );
  }

  if (!pdf) {
    return (
      <div className="catalog-preview-image-wrap catalog-preview-image-wrap--pan" ref={setScroller}>
        <img
          className="catalog-preview-image"
          src={shownSrc || pictureSrc || undefined}
          alt={fileName(page)}
          // Not stretched to the stage's height by its row: the height follows the picture's shape.
          style={{ width: `${zoom * 100}%`, maxWidth: 'none', flexShrink: 0, height: 'auto', alignSelf: 'flex-start' }}
          onMouseDown={onPanStart}
          draggable={false}
        />
      </div>
    );
  }

  return (
    <div className="catalog-preview-image-wrap catalog-preview-image-wrap--pan" ref={setScroller} onMouseDown={onPanStart}>
      {error && (
        <EmptyState
          className="wf-empty wf-empty--text"
          icon={<FileSearch size={18} />}
          title={error}
          text="Попробуйте открыть файл вне приложения"
        />
      )}
      <div className="catalog-preview-pdf-strip">
        {Array.from({ length: Math.max(pageCount, 1) }, (_, i) => (
          <canvas
            key={i}
            ref={(el) => {
              canvases.current[i] = el;
            }}
            className={cx('catalog-preview-pdf-canvas', i + 1 === current && 'is-active')}
            title={`${fileName(page)} — страница ${i + 1}`}
          />
        ))}
      </div>
    </div>
  );
}
