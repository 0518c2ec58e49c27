// Marks of the start-up on the page's timeline (performance.mark), read by the workspace
// benchmark to tell where the start goes: the bundle running, the project's data in, the
// workspace painted. Each is set once; a page without the Performance API skips them.
export type StartMark = 'quobel:script' | 'quobel:data' | 'quobel:painted';

export function markStart(name: StartMark): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(name, 'mark').length > 0) return;
  performance.mark(name);
}

// After the frame that shows what was just rendered.
export function markAfterPaint(name: StartMark): void {
  if (typeof requestAnimationFrame !== 'function') return markStart(name);
  requestAnimationFrame(() => requestAnimationFrame(() => markStart(name)));
}
