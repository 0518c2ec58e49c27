// Brings a card into its scrolling list and keeps it there while the list settles: the group's
// card above the list, the rows before it and the window may change size after the card is drawn,
// and each change would push it out of view again. The user's own scrolling ends the hold.
const USER_INPUT = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

// Scrolls the list just enough to show the whole card, or its top when it is taller than the list.
export function scrollIntoList(list: HTMLElement, card: Element, margin = 8) {
  const l = list.getBoundingClientRect();
  const c = card.getBoundingClientRect();
  if (c.top < l.top) list.scrollTop += c.top - l.top - margin;
  else if (c.bottom > l.bottom) list.scrollTop += Math.min(c.bottom - l.bottom + margin, c.top - l.top - margin);
}

// Shows the card `find` gives once the list is laid out, and after each change of its size or
// content; the returned function ends the hold.
export function keepInView(list: HTMLElement, find: () => Element | null): () => void {
  const show = () => {
    const card = find();
    if (card) scrollIntoList(list, card);
  };
  // The observer's first call comes once the frame is laid out, before it is painted: read there,
  // the boxes cost no layout of their own (read at once, a group's first cards were laid out twice).
  if (typeof ResizeObserver === 'undefined') {
    show();
    return () => {};
  }
  const observer = new ResizeObserver(show);
  observer.observe(list);
  for (const child of list.children) observer.observe(child);
  const stop = () => {
    observer.disconnect();
    for (const type of USER_INPUT) list.removeEventListener(type, stop);
  };
  for (const type of USER_INPUT) list.addEventListener(type, stop, { passive: true });
  return stop;
}
