import { useEffect, useRef } from 'react';
import { FileSearch, LoaderCircle } from 'lucide-react';
import { cx } from 'front-shared/cx';
import type { FileEntry } from '../records/launch';
import { useFileData } from './useFileData';
import { dataUrlToBytes, openPdf, isPdf, loadPdfLibrary, pixelRatio, type PdfLoadingTask, type PdfRenderTask } from './pdf';

export interface FileThumbProps {
  file: FileEntry | null;
  isActive: boolean;
  onClick: () => void;
}

const THUMB_WIDTH = 120;

export function FileThumb({ file, isActive, onClick }: FileThumbProps) {
  const path = file?.path ?? '';
  const { dataUrl, loading } = useFileData(path);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const pdf = path !== '' && isPdf(path);

  useEffect(() => {
    if (!pdf || !dataUrl || loading) return;
    let current = true;
    let task: PdfLoadingTask | null = null;
    let render: PdfRenderTask | null = null;
    (async () => {
      const lib = await loadPdfLibrary();
      if (!current) return;
      task = openPdf(lib, dataUrlToBytes(dataUrl));
      const doc = await task.promise;
      if (!current) {
        void doc.destroy();
        return;
      }
      const page = await doc.getPage(1);
      const canvas = canvasRef.current;
      if (!current || !canvas) {
        void doc.destroy();
        return;
      }
      const scale = THUMB_WIDTH / page.getViewport({ scale: 1 }).width;
      const viewport = page.getViewport({ scale });
      const r = pixelRatio();
      canvas.width = Math.floor(viewport.width * r);
      canvas.height = Math.floor(viewport.height * r);
      canvas.style.width = `${Math.floor(viewport.width)}px`;
      canvas.style.height = `${Math.floor(viewport.height)}px`;
      const ctx = canvas.getContext('2d');
      if (!ctx) return;
      render = page.render({ canvasContext: ctx, canvas, viewport, ...(r !== 1 ? { transform: [r, 0, 0, r, 0, 0] } : {}) });
      await render.promise;
      page.cleanup();
      void doc.destroy();
    })().catch(() => {});
    return () => {
      current = false;
      render?.cancel();
      void task?.destroy();
    };
  }, [pdf, dataUrl, loading, path]);

  const name = file?.name ?? '';
  let content;
  if (loading) content = <LoaderCircle size={16} className="picker__spin" />;
  else if (pdf) content = <canvas ref={canvasRef} />;
  else if (dataUrl) content = <img src={dataUrl} alt={name} loading="lazy" />;
  else content = <FileSearch size={20} />;

  // A button, so a stop of the keyboard with the others' ring: Enter or Space opens the preview.
  return (
    <button type="button" className={cx('thumb', isActive && 'is-active')} title={name} onClick={onClick}>
      {content}
      <span className="thumb__name">{name}</span>
    </button>
  );
}
