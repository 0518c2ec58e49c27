// Which rows of a long list are near the scrolled view. A batch of hundreds of files would put
// hundreds of cards in the page, each drawn again as its pages are read: only the rows near the view
// are drawn, the others hold their place with the height they last had.

// How far beyond the view, above and below, rows are drawn ahead of the scroll.
export const NEAR_MARGIN_PX = 800;
// Rows drawn before the first report of where they are.
export const FIRST_ROWS = 12;
// A row's height before any row of the list has been seen.
export const ROW_HEIGHT_GUESS_PX = 150;

export type NearListener = (near: boolean, height: number) => void;

export const canWatch = () => typeof IntersectionObserver !== 'undefined';

export class NearView {
  private observer: IntersectionObserver | null = null;
  private listeners = new Map<Element, NearListener>();
  // The last height of a row that left the view, for rows never drawn.
  rowHeight = ROW_HEIGHT_GUESS_PX;

  // Starts watching the rows within `root`'s view (null: the window's); the rows may have come
  // before.
  attach(root: Element | null) {
    this.observer?.disconnect();
    if (!canWatch()) return;
    const observer = new IntersectionObserver((entries) => this.report(entries), {
      root,
      rootMargin: `${NEAR_MARGIN_PX}px 0px`,
    });
    this.observer = observer;
    for (const element of this.listeners.keys()) observer.observe(element);
  }

  detach() {
    this.observer?.disconnect();
    this.observer = null;
  }

  private report(entries: IntersectionObserverEntry[]) {
    for (const entry of entries) {
      const height = entry.boundingClientRect.height;
      if (!entry.isIntersecting && height > 0) this.rowHeight = height;
      this.listeners.get(entry.target)?.(entry.isIntersecting, height);
    }
  }

  watch(element: Element, listener: NearListener): () => void {
    this.listeners.set(element, listener);
    this.observer?.observe(element);
    return () => {
      this.observer?.unobserve(element);
      this.listeners.delete(element);
    };
  }
}

// The box whose scrolling moves `element`: its nearest ancestor that scrolls vertically, or none
// (the window's view).
export function scrollingBox(element: Element | null): Element | null {
  for (let el = element?.parentElement ?? null; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return el;
  }
  return null;
}
