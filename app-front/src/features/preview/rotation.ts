import type { PreviewPage } from '../../records/preview';

// The turn the preview shows for the current page, and the page row it is stored on.
export interface PageTurn {
  // The row that holds the turn: for the pages of one file (a PDF drawn as one strip, whether
  // stored as one row or a row per page) the first of them, so every page of the file shows and
  // names the same turn.
  key: string | null;
  // The turn as stored on that row, in 0..359, before the turns made in this view.
  stored: number;
}

function normal(degrees: number): number {
  return ((degrees % 360) + 360) % 360;
}

export function pageTurn(pages: readonly PreviewPage[], currentPage: number): PageTurn {
  const current = pages[currentPage] ?? null;
  if (!current) return { key: null, stored: 0 };
  const row = pages.find((p) => p.stored_path === current.stored_path) ?? current;
  const raw = 'rotation' in row ? row.rotation : null;
  const stored = raw !== null && Number.isFinite(Number(raw)) ? normal(Number(raw)) : 0;
  return { key: row.id, stored };
}
