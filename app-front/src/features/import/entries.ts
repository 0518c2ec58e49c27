// The import dialog's list of chosen files, kept as plain entries, and how it turns into one
// smart import per section.
import { MATERIALS } from '../../records/catalogue';

export interface UploadEntry {
  path: string;
  name: string;
  sectionId: string;
  // Set once the file was found gone when it was added; the import would fail on it.
  missing?: boolean;
}

// The last path component, split at either kind of slash.
export function entryName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

// Entries from chosen or dropped paths: empty ones and repeats within the batch are skipped.
export function makeEntries(paths: readonly unknown[], sectionId: string | null | undefined): UploadEntry[] {
  const seen = new Set<string>();
  const out: UploadEntry[] = [];
  for (const p of paths) {
    const path = p == null ? '' : String(p);
    if (path === '' || seen.has(path)) continue;
    seen.add(path);
    out.push({ path, name: entryName(path), sectionId: sectionId || MATERIALS });
  }
  return out;
}

// New entries join the list unless their path is already there (exact text): the first entry of a
// path keeps its section.
export function addEntries(list: readonly UploadEntry[], added: readonly UploadEntry[]): UploadEntry[] {
  const have = new Set(list.map((e) => e.path));
  const out = [...list];
  for (const e of added) {
    if (have.has(e.path)) continue;
    have.add(e.path);
    out.push(e);
  }
  return out;
}

// One group per section, in the order its first file appears; paths keep the list's order.
export function groupBySection(list: readonly UploadEntry[]): { sectionId: string; paths: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const e of list) {
    const id = e.sectionId || MATERIALS;
    const paths = groups.get(id);
    if (paths) paths.push(e.path);
    else groups.set(id, [e.path]);
  }
  return [...groups.entries()].map(([sectionId, paths]) => ({ sectionId, paths }));
}

export const CHIP_MENU_WIDTH = 200;

// Where a section picker's list opens: under its button, kept inside the window.
export function chipMenuPosition(
  button: { right: number; bottom: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(button.right - CHIP_MENU_WIDTH, window.width - CHIP_MENU_WIDTH - 8)),
    top: Math.min(button.bottom + 6, window.height - 210),
  };
}
