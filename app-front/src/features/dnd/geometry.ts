// Where things are dropped: pure rules the drag handlers apply to points and lists.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type FileDropTarget = 'new-smart' | 'existing-group' | 'import-modal';

// A file-drag position comes in physical pixels; the page works in client pixels.
export function clientPoint(position: { x: number; y: number } | null | undefined, ratio: number): Point | null {
  if (!position || !Number.isFinite(position.x) || !Number.isFinite(position.y)) return null;
  const r = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  return { x: position.x / r, y: position.y / r };
}

const inside = (p: Point, b: Box | null) => !!b && p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;

// The sidebar starts a new smart batch; the document column of a selected group files into it.
export function dropTargetAt(
  point: Point | null,
  boxes: { sidebar: Box | null; column: Box | null },
  groupSelected: boolean,
): FileDropTarget | null {
  if (!point) return null;
  if (inside(point, boxes.sidebar)) return 'new-smart';
  if (groupSelected && inside(point, boxes.column)) return 'existing-group';
  return null;
}

// The dragged document takes the hovered document's place.
export function reorderIds(ids: readonly string[], dragged: string, hovered: string): string[] | null {
  if (dragged === hovered) return null;
  const from = ids.indexOf(dragged);
  const to = ids.indexOf(hovered);
  if (from < 0 || to < 0) return null;
  const out = ids.filter((id) => id !== dragged);
  out.splice(to, 0, dragged);
  return out;
}

// A page drag starts moving once the pointer is 5 px away from where it was pressed.
export const PAGE_DRAG_THRESHOLD = 5;
export function movedFar(start: Point, now: Point): boolean {
  return Math.hypot(now.x - start.x, now.y - start.y) >= PAGE_DRAG_THRESHOLD;
}

export type PageDropHit = { kind: 'new-draft' } | { kind: 'row'; id: string } | { kind: 'supply'; id: string };

// What lies under a dragged page: the new-draft zone, a document row, or (saved pages only) a group.
export function pageDropHit(element: Element | null, mode: 'saved' | 'smart'): { hit: PageDropHit; el: Element } | null {
  if (!element) return null;
  const zone = element.closest('[data-page-drop-new]');
  if (zone) return { hit: { kind: 'new-draft' }, el: zone };
  const row = element.closest('[data-page-drop-id]');
  if (row) return { hit: { kind: 'row', id: row.getAttribute('data-page-drop-id') ?? '' }, el: row };
  if (mode === 'saved') {
    const supply = element.closest('[data-supply-drop-id]');
    if (supply) return { hit: { kind: 'supply', id: supply.getAttribute('data-supply-drop-id') ?? '' }, el: supply };
  }
  return null;
}

// Today's date as the default names show it.
export function dottedDate(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()}`;
}

// Where a popover of `size` opened at a drop point lies: centred under the point, shifted just
// enough to stay `margin` inside the window, and above the point when there is no room below.
export function popoverPlace(
  at: Point,
  size: { width: number; height: number },
  window: { width: number; height: number },
  gap = 8,
  margin = 8,
): { left: number; top: number } {
  const fit = (start: number, length: number, room: number) =>
    Math.max(margin, Math.min(start, room - length - margin));
  const below = at.y + gap;
  const top = below + size.height + margin <= window.height ? below : at.y - gap - size.height;
  return { left: fit(at.x - size.width / 2, size.width, window.width), top: fit(top, size.height, window.height) };
}
