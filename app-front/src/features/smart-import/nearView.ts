// Which rows of a long list are near the scrolled view. A batch of hundreds of files would put
// hundreds of cards in the page, each drawn again as its pages are read: only the rows near the view
// are drawn, the others hold their place with the height they last had.

// How far beyond the view, above and below, rows are drawn ahead of the scroll.
export const NEAR_MARGIN_PX = 800;
// Rows drawn before the first report of where they are.
export const FIRST_ROWS = 12;
// With frames of the list's own: the rows drawn before the first report, and the rows that came
// near drawn in one frame at most, the others in the frames after. A row drawn is the costliest
// part of such a frame, and a list appearing or scrolled far brings many near at once.
export const FIRST_ROWS_IN_FRAMES = 2;
export const ROWS_DRAWN_PER_FRAME = 2;
// A row's height before any row of the list has been seen.
export const ROW_HEIGHT_GUESS_PX = 150;

export type NearListener = (near: boolean, height: number) => void;

export const canWatch = () => typeof IntersectionObserver !== 'undefined';

export class NearView {
  private observer: IntersectionObserver | null = null;
  private listeners = new Map<Element, NearListener>();
  // The last height of a row that left the view, for rows never drawn.
  rowHeight = ROW_HEIGHT_GUESS_PX;
  private requestFrame: ((work: () => void) => void) | undefined = undefined;
  // Rows that came near and wait for a frame to be drawn in, in report order.
  private waiting = new Map<Element, () => void>();
  private asked = false;

  // Rows drawn before the first report.
  get firstRows() {
    return this.requestFrame ? FIRST_ROWS_IN_FRAMES : FIRST_ROWS;
  }

  // Runs the drawing of rows that came near in later frames of the list's own (none: at once).
  setFrames(requestFrame: ((work: () => void) => void) | undefined) {
    this.requestFrame = requestFrame;
  }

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
      const listener = this.listeners.get(entry.target);
      if (!listener) continue;
      this.waiting.delete(entry.target);
      if (entry.isIntersecting && this.requestFrame) this.waiting.set(entry.target, () => listener(true, height));
      else listener(entry.isIntersecting, height);
    }
    this.askFrame();
  }

  private askFrame() {
    if (this.waiting.size === 0 || this.asked || !this.requestFrame) return;
    this.asked = true;
    this.requestFrame(() => {
      this.asked = false;
      this.drawWaiting();
    });
  }

  private drawWaiting() {
    let left = this.requestFrame ? ROWS_DRAWN_PER_FRAME : Infinity;
    for (const [element, draw] of this.waiting) {
      if (left === 0) break;
      this.waiting.delete(element);
      draw();
      left -= 1;
    }
    if (!this.requestFrame) return;
    this.askFrame();
  }

  watch(element: Element, listener: NearListener): () => void {
    this.listeners.set(element, listener);
    this.observer?.observe(element);
    return () => {
      this.observer?.unobserve(element);
      this.listeners.delete(element);
      this.waiting.delete(element);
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
