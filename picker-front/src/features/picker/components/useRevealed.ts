import { useEffect, useState } from 'react';

export const REVEAL_STEP = 60;

// How many rows of a long list are in the page: one step's worth at first and whenever `restart`
// changes, then a step more a task at a time up to `total`. No single frame has to build and lay
// out the whole list, so a keystroke is answered while a long list is still filling in below.
export function useRevealed(total: number, restart: string): number {
  const [state, setState] = useState({ restart, count: REVEAL_STEP });
  let count = state.count;
  if (state.restart !== restart) {
    count = REVEAL_STEP;
    setState({ restart, count });
  }
  useEffect(() => {
    if (count >= total) return;
    const id = setTimeout(() => setState((s) => ({ ...s, count: s.count + REVEAL_STEP })), 0);
    return () => clearTimeout(id);
  }, [count, total]);
  return Math.min(count, total);
}
