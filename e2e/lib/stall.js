// The page's responsiveness during one step, for the benchmarks of the real windows.
import { inPage, waitFor } from './app.js';

// In the page, from the next `event` (a click, a key press): the first painted frame, the time
// until `condition` (a page expression) holds, and the longest stall of the page's thread meanwhile
// and for `after` ms more, read as the longest gap between the ticks of a 5 ms timer; the three
// longest gaps are kept with the time each began, so a figure tells which step held the page.
export const watch = (driver, event, condition, after = 0) =>
  inPage(driver, `
    const w = window.__watch = { start: null, painted: null, done: null, longest: 0, end: null, gaps: [] };
    document.addEventListener(${JSON.stringify(event)}, () => {
      if (w.start !== null) return;
      w.start = performance.now();
      requestAnimationFrame(() => { w.painted = performance.now(); });
    }, { capture: true });
    let last = performance.now();
    const id = setInterval(() => {
      const now = performance.now();
      if (w.start !== null) {
        w.longest = Math.max(w.longest, now - last);
        w.gaps.push([last - w.start, now - last]);
        w.gaps = w.gaps.sort((a, b) => b[1] - a[1]).slice(0, 3);
      }
      last = now;
      if (w.start !== null && w.done === null && (${condition})) { w.done = now; w.end = now + ${after}; }
      if (w.end !== null && now >= w.end) clearInterval(id);
    }, 5);`);

// The figures of the last `watch` once its time is over, in ms: painted (null when no frame came),
// until, longest, and the longest gaps as [began, length], longest first.
export async function watched(driver, what) {
  await waitFor(() => inPage(driver, 'const w = window.__watch; return w.end !== null && performance.now() >= w.end;'), what, 300000);
  return inPage(driver, `const w = window.__watch;
    return { painted: w.painted === null ? null : Math.round(w.painted - w.start), until: Math.round(w.done - w.start), longest: Math.round(w.longest),
             gaps: w.gaps.map(([at, length]) => [Math.round(at), Math.round(length)]) };`);
}
