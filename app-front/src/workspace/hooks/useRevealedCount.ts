import { startTransition, useEffect, useState } from 'react';
import { nextFrame } from '../../lib/nextFrame';

// The first rows fill a tall window; each later frame adds a few, as the time a frame takes to
// put in, style and lay out the cards it adds grows with their number (40 at once held a loaded
// page for well over 100 ms, 20 for 35-80 ms, with spikes past 100 ms).
export const FIRST_ROWS = 10;
export const MORE_ROWS = 10;

// How many rows of a long list are in the page: the first few at once, then a few more each
// frame as a change that yields to input, so choosing a group of hundreds of documents never holds
// the page for the whole list. Another list (`listKey`) starts again from its first rows; the row
// at `atLeast` is always in.
export function useRevealedCount(total: number, listKey: string | null, atLeast = 0): number {
  const [revealed, setRevealed] = useState({ key: listKey, count: FIRST_ROWS });
  let count = revealed.count;
  if (revealed.key !== listKey) {
    count = FIRST_ROWS;
    setRevealed({ key: listKey, count });
  }
  useEffect(() => {
    if (count >= total) return;
    return nextFrame(() =>
      startTransition(() =>
        setRevealed((r) => (r.key === listKey ? { key: listKey, count: r.count + MORE_ROWS } : r)),
      ),
    );
  }, [count, total, listKey]);
  return Math.min(total, Math.max(count, atLeast + 1));
}
