// Marks of the start-up on the page's timeline (performance.mark), read by the workspace
// benchmark to tell where the start goes: the bundle running, the project's data in, the
// workspace painted. Each is set once; a page without the Performance API skips them.
export type StartMark = 'quobel:script' | 'quobel:data' | 'quobel:painted';

export function markStart(name: StartMark): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(name, 'mark').length > 0) return;
  performance.mark(name);
}

// Runs `run` after the frame that shows what was just rendered; gives back what cancels it.
export function afterPaint(run: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const id = setTimeout(run, 0);
    return () => clearTimeout(id);
  }
  let id = requestAnimationFrame(() => {
    id = requestAnimationFrame(run);
  });
  return () => cancelAnimationFrame(id);
}

// After the frame that shows what was just rendered.
export function markAfterPaint(name: StartMark): void {
  if (typeof requestAnimationFrame !== 'function') return markStart(name);
  afterPaint(() => markStart(name));
}
