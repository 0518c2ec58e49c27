import { useEffect, useRef, useState, type RefObject } from 'react';
import type { Api } from '../../../api';
import type { FilePreview } from '../../../pictures/filePreview';
import { useShownPicture } from '../../../pictures/useShownPicture';
import { isPdfPath, openPdf, pixelRatio } from '../../../pictures/pdf';
import { readFilePreviewShared } from '../../../pictures/sharedRead';
import { drawPdfThumbnail, NoThumbnailWorker, type DrawnThumbnail } from '../../../pictures/pdfThumbnail';
import { FileSearchIcon } from '../../../ui/maskIcons';
import { queueThumbnail } from '../../../pictures/thumbnailQueue';

const THUMB_CSS_WIDTH = 176;

interface Loaded {
  docId: string;
  file: FilePreview;
  pdf: boolean;
}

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
  gone: () => boolean,
  stopWith: (stop: () => void) => void,
): Promise<void> {
  const task = await openPdf(file);
  stopWith(() => void task.destroy());
  if (gone()) return void task.destroy();
  const doc = await task.promise;
  try {
    const page = await doc.getPage(1);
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

// Page 1 of a document, read once per document id when its card comes near the view, so a long
// list is usable at once and its thumbnails fill in as it is scrolled, one at a time: a picture,
// or a PDF's first page drawn at twice the box width. The badge shows the document's page count as
// the card has it now: a page moved onto or off the document changes it at once.
export function DocumentThumbnail({
  api,
  docId,
  pageCount,
  title,
}: {
  api: Api;
  docId: string;
  pageCount: number;
  title: string;
}) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const near = useNearView(box);

  // Settled once a PDF's first page is drawn (or given up): the thumbnail's turn in the queue
  // lasts until then.
  const drawn = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!near) return;
    let gone = false;
    const drop = queueThumbnail(async () => {
      if (gone) return;
      const pages = await api.getDocumentPages(docId);
      const path = pages[0]?.stored_path ?? '';
      if (!path || gone) return;
      const file = await readFilePreviewShared(api, path);
      if (gone || !file) return;
      const pdf = isPdfPath(path);
      const finished = pdf ? new Promise<void>((resolve) => (drawn.current = resolve)) : null;
      setLoaded({ docId, file, pdf });
      await finished;
    });
    return () => {
      gone = true;
      drop();
      drawn.current?.();
    };
  }, [api, docId, near]);

  const current = loaded?.docId === docId ? loaded : null;

  useEffect(() => {
    if (!current?.pdf) return;
    let gone = false;
    let stop: (() => void) | null = null;
    const finish = () => {
      drawn.current?.();
      drawn.current = null;
    };
    (async () => {
      const bytes = await current.file.bytes();
      if (gone) return;
      const drawing = drawPdfThumbnail(bytes, THUMB_CSS_WIDTH, pixelRatio());
      stop = drawing.cancel;
      let picture: DrawnThumbnail;
      try {
        picture = await drawing.promise;
      } catch (e) {
        if (gone || !(e instanceof NoThumbnailWorker)) throw e;
        stop = null;
        await drawOnPage(canvas, current.file, () => gone, (s) => (stop = s));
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
