import { useEffect, useRef, useState, type RefObject } from 'react';
import type { Api } from '../../../api';
import type { FilePreview } from '../../../pictures/filePreview';
import type { DocumentPage } from '../../../records/catalogue';
import { useShownPicture } from '../../../pictures/useShownPicture';
import { isPdfPath, openPdf, pixelRatio } from '../../../pictures/pdf';
import { pageInFile } from '../../../pictures/pageInFile';
import { readFilePreviewShared } from '../../../pictures/sharedRead';
import { drawPdfThumbnail, NoThumbnailWorker, type DrawnThumbnail } from '../../../pictures/pdfThumbnail';
import { FileSearchIcon } from '../../../ui/maskIcons';
import { queueThumbnail } from '../../../pictures/thumbnailQueue';

const THUMB_CSS_WIDTH = 176;

interface Loaded {
  docId: string;
  // The first page shown, as `firstPageKey` names it.
  first: string;
  file: FilePreview;
  pdf: boolean;
  // The page of a PDF the first page shows.
  page: number;
  // Ends the thumbnail's turn in the queue, once its picture is drawn or given up.
  drawn: () => void;
}

// What a first page shows: its row, the file it names and its page there. A page move can rewrite
// a PDF without one of its pages under the same name, and the row after it then names page 1 of
// it, so neither the path nor the path with the number tells the picture; a row, though, shows the
// same content wherever its file and number go.
const firstPageKey = (page: DocumentPage) => `${page.id}\n${page.stored_path}\n${page.page_num}`;

// One observer for every card's thumbnail, each element watched until it first comes near the
// view: the page works out every observer's reports in each frame, and an observer per card of a
// long list made each frame that added cards cost more than the one before.
let nearObserver: IntersectionObserver | null = null;
const comingNear = new Map<Element, () => void>();

function watchUntilNear(target: Element, near: () => void): () => void {
  nearObserver ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const call = entry.isIntersecting ? comingNear.get(entry.target) : undefined;
        if (!call) continue;
        comingNear.delete(entry.target);
        nearObserver?.unobserve(entry.target);
        call();
      }
    },
    { rootMargin: '400px 0px' },
  );
  comingNear.set(target, near);
  nearObserver.observe(target);
  return () => {
    if (comingNear.delete(target)) nearObserver?.unobserve(target);
  };
}

// Whether the element is on screen or near it; without an observer to ask, it always is.
function useNearView(el: RefObject<HTMLElement | null>): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const target = el.current;
    if (near || !target) return;
    return watchUntilNear(target, () => setNear(true));
  }, [el, near]);
  return near;
}

// The first page drawn on the page's own thread, where no worker can draw it: `stopWith` is given
// what stops the drawing once there is something to stop.
async function drawOnPage(
  canvas: RefObject<HTMLCanvasElement | null>,
  file: FilePreview,
  wanted: number,
  gone: () => boolean,
  stopWith: (stop: () => void) => void,
): Promise<void> {
  const task = await openPdf(file);
  stopWith(() => void task.destroy());
  if (gone()) return void task.destroy();
  const doc = await task.promise;
  try {
    const page = await doc.getPage(pageInFile(wanted, doc.numPages));
    const el = canvas.current;
    if (gone() || !el) return;
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: THUMB_CSS_WIDTH / base.width });
    const r = pixelRatio();
    el.width = Math.floor(viewport.width * r);
    el.height = Math.floor(viewport.height * r);
    el.style.width = `${Math.floor(viewport.width)}px`;
    el.style.height = `${Math.floor(viewport.height)}px`;
    const context = el.getContext('2d');
    if (!context) return;
    const render = page.render({
      canvasContext: context,
      viewport,
      ...(r !== 1 ? { transform: [r, 0, 0, r, 0, 0] } : {}),
    });
    stopWith(() => {
      render.cancel();
      void doc.destroy();
    });
    await render.promise;
    page.cleanup();
  } finally {
    await doc.destroy();
  }
}

// A document's first page, read when its card comes near the view, so a long list is usable at
// once and its thumbnails fill in as it is scrolled, one at a time: a picture, or the page of a
// PDF it shows drawn at twice the box width. The card's record changes with its pages (their
// count, its time of change), and the first page is then asked for again: a page moved off the
// document may have been the one shown, and the picture follows the new one without the group
// being chosen again; the same first page is not read again. The badge shows the document's page
// count as the card has it now: a page moved onto or off the document changes it at once.
export function DocumentThumbnail({
  api,
  docId,
  pageCount,
  updatedAt,
  title,
}: {
  api: Api;
  docId: string;
  pageCount: number;
  updatedAt: string;
  title: string;
}) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  // The one in `loaded`, for the reads to compare with without waiting for a render.
  const shown = useRef<Loaded | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const near = useNearView(box);

  useEffect(() => {
    if (!near) return;
    let gone = false;
    let drawn: (() => void) | null = null;
    const drop = queueThumbnail(async () => {
      if (gone) return;
      const pages = await api.getDocumentPages(docId);
      const first = pages[0];
      const path = first?.stored_path ?? '';
      if (!path || gone) return;
      const key = firstPageKey(first);
      if (shown.current?.docId === docId && shown.current.first === key) return;
      const file = await readFilePreviewShared(api, path);
      if (gone || !file) return;
      const pdf = isPdfPath(path);
      // A PDF's turn in the queue lasts until its page is drawn (or given up).
      const finished = pdf ? new Promise<void>((resolve) => (drawn = resolve)) : null;
      const next: Loaded = { docId, first: key, file, pdf, page: first.page_num, drawn: () => drawn?.() };
      shown.current = next;
      setLoaded(next);
      await finished;
    });
    return () => {
      gone = true;
      drop();
      drawn?.();
    };
  }, [api, docId, near, pageCount, updatedAt]);

  const current = loaded?.docId === docId ? loaded : null;

  useEffect(() => {
    if (!current?.pdf) return;
    let gone = false;
    let stop: (() => void) | null = null;
    const finish = current.drawn;
    (async () => {
      const bytes = await current.file.bytes();
      if (gone) return;
      const drawing = drawPdfThumbnail(bytes, THUMB_CSS_WIDTH, pixelRatio(), current.page);
      stop = drawing.cancel;
      let picture: DrawnThumbnail;
      try {
        picture = await drawing.promise;
      } catch (e) {
        if (gone || !(e instanceof NoThumbnailWorker)) throw e;
        stop = null;
        await drawOnPage(canvas, current.file, current.page, () => gone, (s) => (stop = s));
        return;
      }
      const el = canvas.current;
      const context = gone || !el ? null : el.getContext('2d');
      if (el && context) {
        el.width = picture.bitmap.width;
        el.height = picture.bitmap.height;
        el.style.width = `${picture.width}px`;
        el.style.height = `${picture.height}px`;
        context.drawImage(picture.bitmap, 0, 0);
      }
      picture.bitmap.close();
    })()
      .catch(() => {})
      .finally(finish);
    return () => {
      gone = true;
      stop?.();
      finish();
    };
  }, [current]);

  const src = useShownPicture(current && !current.pdf ? current.file : null) || undefined;

  if (!current) {
    return (
      <div className="wf-thumb is-empty" title={title} ref={box}>
        <FileSearchIcon size={20} aria-hidden="true" />
      </div>
    );
  }
  // A picture goes in with its address and is loaded at once (it is read only once near the view):
  // put in before it, or waiting to be loaded lazily, the empty picture showed its alternative
  // text, whose type the page looked up and set in that frame (61 ms at load 4 for the first).
  return (
    <div className="wf-thumb" title={title} ref={box}>
      {current.pdf ? <canvas ref={canvas} /> : src && <img src={src} alt={title} />}
      {pageCount > 1 && <span className="wf-thumb__pages">{pageCount}</span>}
    </div>
  );
}
