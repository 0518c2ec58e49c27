import { useEffect, useState } from 'react';

export const REVEAL_STEP = 60;

export interface Revealed {
  count: number;
  // The mark after the last row in the page, the last child of the list's scrolling box.
  sentinel: (el: HTMLElement | null) => void;
}

// How many rows of a long list are in the page: one step's worth at first and whenever `restart`
// changes, then a step more whenever the mark after the last row comes near the view. No frame
// has to build, style or lay out thousands of rows, so a keystroke is answered at once. Without
// IntersectionObserver the list fills in a step per task instead.
export function useRevealed(total: number, restart: string): Revealed {
  const [state, setState] = useState({ restart, count: REVEAL_STEP });
  const [sentinel, setSentinel] = useState<HTMLElement | null>(null);
  let count = state.count;
  if (state.restart !== restart) {
    count = REVEAL_STEP;
    setState({ restart, count });
  }
  useEffect(() => {
    if (count >= total) return;
    const grow = () => setState((s) => (s.count === count ? { ...s, count: count + REVEAL_STEP } : s));
    if (typeof IntersectionObserver === 'undefined' || !sentinel) {
      const id = setTimeout(grow, 0);
      return () => clearTimeout(id);
    }
    // A new observer reports where the mark is at once, so a list still shorter than its box
    // keeps growing.
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && grow(), {
      root: sentinel.parentElement,
      rootMargin: '1000px 0px',
    });
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [count, total, sentinel]);
  return { count: Math.min(count, total), sentinel: setSentinel };
}
