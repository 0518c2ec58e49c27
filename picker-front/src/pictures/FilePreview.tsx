import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { ChevronDown, ChevronUp, FileSearch, LoaderCircle, X } from 'lucide-react';
import { cx } from 'front-shared/cx';
import type { FileEntry } from '../records/launch';
import { useFileData } from './useFileData';
import { dataUrlToBytes, openPdf, isPdf, loadPdfLibrary, pixelRatio, type PdfDocument, type PdfRenderTask } from './pdf';

export interface FilePreviewProps {
  file: FileEntry | null;
  onClose?: () => void;
}

export const ZOOM_MIN = 0.3;
export const ZOOM_MAX = 3;

const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

// An image turned by the rotation, as a PNG data URL; the data URL itself when it cannot be read.
function rotateImage(dataUrl: string, rotation: number): Promise<string> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const a = (rotation * Math.PI) / 180;
      const c = Math.abs(Math.cos(a));
      const s = Math.abs(Math.sin(a));
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(w * c + h * s);
      canvas.height = Math.ceil(w * s + h * c);
      const ctx = canvas.getContext('2d');
      if (!ctx) return resolve(dataUrl);
      ctx.translate(canvas.width / 2, canvas.height / 2);
      ctx.rotate(a);
      ctx.drawImage(img, -w / 2, -h / 2);
      try {
        resolve(canvas.toDataURL('image/png'));
      } catch {
        resolve(dataUrl);
      }
    };
    img.onerror = () => resolve(dataUrl);
    img.src = dataUrl;
  });
}

// The panel with only a sign and a line of text: no file, loading, or a file that cannot be read.
function PreviewEmpty({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <div className="preview-panel">
      <div className="preview-empty">
        {icon}
        <p>{text}</p>
      </div>
    </div>
  );
}

export function FilePreview({ file, onClose }: FilePreviewProps) {
  const path = file?.path ?? '';
  const pdf = path !== '' && isPdf(path);
  const { dataUrl, loading, failed } = useFileData(path);
  const [shownPath, setShownPath] = useState(path);
  const [pageCount, setPageCount] = useState(0);
  const [page, setPage] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [rotation, setRotation] = useState(0);
  const [stageWidth, setStageWidth] = useState(0);
  // The image turned by the rotation, for the data and rotation it was made from.
  const [rotated, setRotated] = useState<{ from: string; rotation: number; url: string } | null>(null);
  const [doc, setDoc] = useState<PdfDocument | null>(null);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const canvases = useRef<(HTMLCanvasElement | null)[]>([]);
  const generation = useRef(0);
  const pan = useRef<{ x: number; y: number; left: number; top: number } | null>(null);

  // A new file: everything starts again, in this very render.
  if (shownPath !== path) {
    setShownPath(path);
    setRotated(null);
    setPageCount(0);
    setPage(1);
    setZoom(1);
    setRotation(0);
  }

  // Opening the PDF; at most one document is open, destroyed when another replaces it.
  useEffect(() => {
    if (!pdf || !dataUrl) return;
    let current = true;
    let opened: PdfDocument | null = null;
    let task: { destroy(): unknown } | null = null;
    (async () => {
      const lib = await loadPdfLibrary();
      if (!current) return;
      const t = openPdf(lib, dataUrlToBytes(dataUrl));
      task = t;
      const d = await t.promise;
      if (!current) {
        void d.destroy();
        return;
      }
      opened = d;
      setDoc(d);
      setPageCount(d.numPages);
      generation.current += 1;
    })().catch(() => {});
    return () => {
      current = false;
      if (opened) void opened.destroy();
      else void task?.destroy();
      setDoc(null);
    };
  }, [pdf, dataUrl, path]);

  // Stage width, measured now and on every resize of the stage.
  const stageCallback = useCallback((el: HTMLDivElement | null) => {
    stageRef.current = el;
  }, []);
  const hasStage = dataUrl !== null;
  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    // The page at 100 % fills the stage's content box: its padding is not room for the page.
    const measure = () => {
      const style = getComputedStyle(el);
      const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      setStageWidth(Math.max(0, Math.floor(el.clientWidth - padding)));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasStage]);

  // Rendering pass: pages one after another, each off-screen, then copied in one step.
  useEffect(() => {
    if (!pdf || !doc || pageCount <= 0) return;
    generation.current += 1;
    const g = generation.current;
    let stopped = false;
    const tasks: PdfRenderTask[] = [];
    (async () => {
      for (let n = 1; n <= pageCount; n++) {
        const visible = canvases.current[n - 1];
        if (!visible) continue;
        try {
          const p = await doc.getPage(n);
          if (stopped || generation.current !== g) {
            p.cleanup();
            return;
          }
          let w = stageWidth;
          if (w === 0) w = Math.max(0, (stageRef.current?.clientWidth ?? 0) - 16);
          if (w === 0) w = 300;
          const base = p.getViewport({ scale: 1, rotation: (p.rotate + rotation) % 360 });
          const scale = Math.max(0.1, (Math.max(w, 1) / base.width) * zoom);
          const viewport = p.getViewport({ scale, rotation: (p.rotate + rotation) % 360 });
          const r = pixelRatio();
          const off = document.createElement('canvas');
          off.width = Math.floor(viewport.width * r);
          off.height = Math.floor(viewport.height * r);
          const ctx = off.getContext('2d');
          if (!ctx) continue;
          const task = p.render({ canvasContext: ctx, canvas: off, viewport, ...(r !== 1 ? { transform: [r, 0, 0, r, 0, 0] } : {}) });
          tasks.push(task);
          await task.promise;
          p.cleanup();
          if (stopped || generation.current !== g) return;
          visible.width = off.width;
          visible.height = off.height;
          visible.style.width = `${Math.floor(viewport.width)}px`;
          visible.style.height = `${Math.floor(viewport.height)}px`;
          visible.getContext('2d')?.drawImage(off, 0, 0);
        } catch (e) {
          if (e && typeof e === 'object' && (e as { name?: string }).name === 'RenderingCancelledException') return;
        }
      }
    })();
    return () => {
      stopped = true;
      for (const t of tasks) t.cancel();
    };
  }, [pdf, doc, dataUrl, pageCount, zoom, rotation, stageWidth, path]);

  // Image rotation; at rotation 0 the data URL itself is shown.
  useEffect(() => {
    if (pdf || !dataUrl || rotation === 0) return;
    let current = true;
    void rotateImage(dataUrl, rotation).then((url) => current && setRotated({ from: dataUrl, rotation, url }));
    return () => {
      current = false;
    };
  }, [pdf, dataUrl, rotation, path]);
  const imageUrl =
    dataUrl && rotation !== 0 && rotated && rotated.from === dataUrl && rotated.rotation === rotation ? rotated.url : dataUrl;

  // Ctrl/Cmd with the wheel zooms; the listener is not passive so the page does not zoom.
  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      setZoom((z) => clampZoom(e.deltaY > 0 ? z - 0.1 : z + 0.1));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [hasStage]);

  // Pan by drag, followed anywhere in the page.
  useEffect(() => {
    const move = (e: MouseEvent) => {
      const start = pan.current;
      const el = stageRef.current;
      if (!start || !el) return;
      el.scrollLeft = start.left - (e.clientX - start.x);
      el.scrollTop = start.top - (e.clientY - start.y);
    };
    const up = () => {
      if (!pan.current) return;
      pan.current = null;
      if (stageRef.current) stageRef.current.style.cursor = '';
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
  }, []);

  const onStageDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const el = e.currentTarget;
    pan.current = { x: e.clientX, y: e.clientY, left: el.scrollLeft, top: el.scrollTop };
    el.style.cursor = 'grabbing';
    e.preventDefault();
  };

  const goTo = (n: number) => {
    setPage(n);
    canvases.current[n - 1]?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  };

  const closeButton = onClose && (
    <button type="button" className="preview-toolbar__btn" title="Закрыть превью" onClick={onClose}>
      <X size={16} />
    </button>
  );

  if (!file) return <PreviewEmpty icon={<FileSearch size={32} />} text="Выберите файл для превью" />;
  if (loading || (!dataUrl && !failed)) {
    return <PreviewEmpty icon={<LoaderCircle size={24} className="picker__spin" />} text="Загрузка..." />;
  }
  if (!dataUrl) return <PreviewEmpty icon={<FileSearch size={32} />} text="Не удалось загрузить файл" />;

  const canvasCount = Math.max(1, pageCount);
  return (
    <div className="preview-panel">
      <div className="preview-toolbar">
        <span className="preview-toolbar__name" title={file.name}>
          {file.name}
        </span>
        <div className="preview-toolbar__tools">
          {pdf && pageCount > 1 && (
            <div className="preview-toolbar__nav">
              <button type="button" className="preview-toolbar__btn" disabled={page <= 1} onClick={() => goTo(Math.max(1, page - 1))}>
                <ChevronUp size={16} />
              </button>
              <span className="preview-toolbar__pages">
                {page} / {pageCount}
              </span>
              <button
                type="button"
                className="preview-toolbar__btn"
                disabled={page >= pageCount}
                onClick={() => goTo(Math.min(pageCount, page + 1))}
              >
                <ChevronDown size={16} />
              </button>
            </div>
          )}
          <div className="preview-toolbar__zoom">
            <button type="button" className="preview-toolbar__btn" onClick={() => setZoom((z) => Math.max(ZOOM_MIN, z - 0.2))}>
              −
            </button>
            <span className="preview-toolbar__zoom-val">{Math.round(zoom * 100)}%</span>
            <button type="button" className="preview-toolbar__btn" onClick={() => setZoom((z) => Math.min(ZOOM_MAX, z + 0.2))}>
              +
            </button>
          </div>
          <button type="button" className="preview-toolbar__btn" title="Повернуть" onClick={() => setRotation((r) => (r + 90) % 360)}>
            ↻
          </button>
          {closeButton}
        </div>
      </div>
      <div className="preview-stage preview-stage--pan" ref={stageCallback} onMouseDown={onStageDown}>
        {pdf ? (
          <div className="preview-pdf-strip">
            {Array.from({ length: canvasCount }, (_, i) => (
              <canvas
                key={`${path}#${i}`}
                ref={(el) => {
                  canvases.current[i] = el;
                }}
                className={cx(i + 1 === page && 'is-active')}
              />
            ))}
          </div>
        ) : (
          <img className="preview-image" src={imageUrl ?? undefined} alt={file.name} style={{ width: `${zoom * 100}%`, maxWidth: 'none', flex: 'none' }} />
        )}
      </div>
    </div>
  );
}
