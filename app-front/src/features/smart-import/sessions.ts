// What a smart import shows, computed from the records the commands and the progress events carry.
// Everything here is pure: the flow and the cards call it with the state they hold.
import type {
  PageStatus,
  PageView,
  Recognition,
  SmartBatchComposition,
  SmartDocumentDraft,
  SmartPageCandidate,
  SmartProgress,
  SmartSession,
} from '../../records/smart';

export type { PageStatus, PageView } from '../../records/smart';

function parseObject(text: string | null | undefined): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function candidateFromRow(row: SmartPageCandidate): PageView {
  const recognition = parseObject(row.recognition_json) as Recognition | null;
  return {
    id: row.id,
    source_file_name: row.source_file_name,
    source_file_index: row.source_file_index,
    source_page_num: row.source_page_num,
    stored_path: row.stored_path,
    is_pdf: row.is_pdf,
    recognition,
    status: recognition ? 'recognized' : 'pending',
  };
}

// The pages that have a recognition, and all pages.
export function recognisedCount(pages: readonly PageView[]): { k: number; n: number } {
  return { k: pages.filter((p) => p.recognition).length, n: pages.length };
}

// A progress event applied to the imports: the batch's import takes the payload as its progress,
// and a page event updates the page at its position.
export function applyProgressEvent(sessions: readonly SmartSession[], payload: SmartProgress): SmartSession[] {
  return applyProgressEvents(sessions, [payload]);
}

// Events applied in their order, as one after another would be, with each changed import and its
// page list copied once however many of its events came: a frame can carry hundreds.
export function applyProgressEvents(
  sessions: readonly SmartSession[],
  payloads: readonly SmartProgress[],
): SmartSession[] {
  // The imports changed so far, each a copy of its own with a page list of its own.
  const changed = new Map<number, SmartSession>();
  const ownPages = new Set<PageView[]>();
  for (const payload of payloads) {
    const batchId = payload.batch_id;
    if (!batchId) continue;
    sessions.forEach((original, i) => {
      if (original.batchId !== batchId) return;
      let s = changed.get(i);
      if (!s) changed.set(i, (s = { ...original }));
      s.progress = payload;
      const phase = payload.phase;
      const index = payload.index;
      if (
        (phase === 'recognizing' || phase === 'recognized') &&
        typeof index === 'number' &&
        Number.isInteger(index) &&
        index >= 0 &&
        index < s.candidates.length
      ) {
        if (!ownPages.has(s.candidates)) {
          s.candidates = [...s.candidates];
          ownPages.add(s.candidates);
        }
        const page: PageView = { ...s.candidates[index], ...(payload.candidate ?? {}), status: phase };
        if (payload.recognition) page.recognition = payload.recognition;
        s.candidates[index] = page;
      }
    });
  }
  if (changed.size === 0) return sessions as SmartSession[];
  return sessions.map((s, i) => changed.get(i) ?? s);
}

// A source file of an import during recognition: its pages in page order.
export interface SourceFileGroup {
  id: string;
  source_file_name: string;
  stored_path: string;
  is_pdf: boolean;
  source_file_index: number;
  recognition: Recognition | null;
  pages: PageView[];
  status: PageStatus;
}

function sourceFileKey(page: PageView): string {
  return `${page.source_file_index}:${page.stored_path || page.source_file_name || page.id}`;
}

function sourceFileGroup(id: string, list: readonly PageView[]): SourceFileGroup {
  const first = list[0];
  // Array sort is stable, so pages with equal numbers keep their order.
  const sorted = [...list].sort((a, b) => (a.source_page_num || 0) - (b.source_page_num || 0));
  const status: PageStatus = list.some((p) => p.status === 'recognizing')
    ? 'recognizing'
    : list.some((p) => p.status === 'recognized')
      ? 'recognized'
      : 'pending';
  return {
    id,
    source_file_name: first.source_file_name,
    stored_path: first.stored_path,
    is_pdf: first.is_pdf,
    source_file_index: first.source_file_index,
    recognition: first.recognition ?? null,
    pages: sorted,
    status,
  };
}

// The source-file groups of a page list, with each group's page positions in list order.
export interface SourceFileLayout {
  pages: readonly PageView[];
  groups: SourceFileGroup[];
  positions: number[][];
}

// Whether two page lists group and order their pages alike.
function sameArrangement(a: readonly PageView[], b: readonly PageView[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (
      x.id !== y.id ||
      x.source_file_index !== y.source_file_index ||
      x.stored_path !== y.stored_path ||
      x.source_file_name !== y.source_file_name ||
      x.source_page_num !== y.source_page_num
    )
      return false;
  }
  return true;
}

// The groups of `pages`. Given the layout of the list it replaces, a group none of whose pages
// changed is kept as the same object: a progress event changes one page, so a batch of hundreds
// of files makes one new group per event rather than all of them.
export function sourceFileLayout(pages: readonly PageView[], previous: SourceFileLayout | null = null): SourceFileLayout {
  if (previous && previous.pages === pages) return previous;
  if (previous && sameArrangement(previous.pages, pages)) {
    let changed = false;
    const groups = previous.groups.map((g, k) => {
      const at = previous.positions[k];
      if (at.every((i) => pages[i] === previous.pages[i])) return g;
      changed = true;
      return sourceFileGroup(
        g.id,
        at.map((i) => pages[i]),
      );
    });
    return { pages, groups: changed ? groups : previous.groups, positions: previous.positions };
  }
  const byKey = new Map<string, number[]>();
  pages.forEach((page, i) => {
    const key = sourceFileKey(page);
    const list = byKey.get(key);
    if (list) list.push(i);
    else byKey.set(key, [i]);
  });
  const positions = [...byKey.values()];
  const groups = [...byKey.entries()].map(([id, at]) => sourceFileGroup(id, at.map((i) => pages[i])));
  return { pages, groups, positions };
}

export function groupCandidatesBySourceFile(pages: readonly PageView[]): SourceFileGroup[] {
  return sourceFileLayout(pages).groups;
}

// A document draft as a card shows it: its pages found among the composition's candidates.
export interface DraftRow {
  draft: SmartDocumentDraft;
  pages: PageView[];
  fields: Record<string, unknown>;
}

export function draftRows(composition: SmartBatchComposition | null): DraftRow[] {
  if (!composition) return [];
  const byId = new Map(composition.candidates.map((c) => [c.id, c]));
  const rows: DraftRow[] = [];
  for (const draft of composition.documents) {
    const pages = draft.page_candidate_ids
      .map((id) => byId.get(id))
      .filter((c): c is SmartPageCandidate => !!c)
      .map(candidateFromRow);
    if (pages.length === 0) continue;
    rows.push({ draft, pages, fields: parseObject(draft.metadata_json) ?? {} });
  }
  return rows;
}

// The percentage a card shows: the exact value for the bar, the rounded one for the figure.
export function progressPercent(progress: SmartProgress | null | undefined): number {
  const current = progress?.current ?? 0;
  const total = progress?.total ?? 1;
  if (total === 0) return 0;
  return Math.min(100, Math.max(0, (current / total) * 100));
}

// The text a restored import shows before it is resumed.
export function restoredProgress(k: number, n: number): SmartProgress {
  if (k === 0) return { current: 0, total: n, status: 'Распознавание не стартовало. Продолжите разбор.' };
  if (k === n) return { current: k, total: n, status: 'Готов продолжить сборку.' };
  return { current: k, total: n, status: `Распознано ${k} из ${n}. Продолжите разбор.` };
}

export function pausedProgress(k: number, n: number): SmartProgress {
  return { current: k, total: n, status: `Приостановлено. Распознано ${k} из ${n}.` };
}

// A stand-in id while the batch is being prepared.
export function pendingId(now = Date.now(), random = Math.random()): string {
  return `pending-${now}-${random.toString(16).slice(2)}`;
}

// File paths as a start takes them: texts, without empties and repeats, in first-seen order.
export function cleanPaths(paths: readonly unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of paths) {
    const text = p == null ? '' : String(p);
    if (text === '' || seen.has(text)) continue;
    seen.add(text);
    out.push(text);
  }
  return out;
}

// The key under which the workspace selects an import.
export function sessionKey(session: SmartSession): string {
  return `smart:${session.batchId || session.id}`;
}

// A recognition edited from a card. The save command takes a whole recognition, whose warnings list
// is required, so an edit of a page that has none starts from an empty list.
export function editedRecognition(base: Recognition | null | undefined, key: string, value: unknown): Recognition {
  const next: Recognition = { warnings: [], ...(base ?? {}) };
  if (!Array.isArray(next.warnings)) next.warnings = [];
  next[key] = value === '' || value === undefined ? null : value;
  return next;
}

export function draftMetadata(draft: SmartDocumentDraft): Recognition {
  return (parseObject(draft.metadata_json) as Recognition | null) ?? ({} as Recognition);
}

// The edits a card shows before the command that keeps them answers. Each is a list of imports in,
// a list out, unchanged (the same list) when nothing in it is touched; an edit the command refuses
// is taken back with the same update from the edited value to the one before. `from` undefined
// applies the edit whatever the value is now; given, only where the value is still `from`, so a
// later edit that came in between is not undone.

// The imports with one import's fields changed.
export function withFields(
  list: readonly SmartSession[],
  match: (s: SmartSession) => boolean,
  fields: Partial<SmartSession>,
): SmartSession[] {
  return list.map((s) => (match(s) ? { ...s, ...fields } : s));
}

// A pause asked for: the import says so until the run answers.
export function withPausing(list: readonly SmartSession[], batchId: string): SmartSession[] {
  return list.map((s) =>
    s.batchId === batchId
      ? { ...s, progress: { ...(s.progress ?? {}), status: 'Приостанавливается…' }, __pausing: true }
      : s,
  );
}

// A page's recognition, in its view and, once composed, in its row of the composition. The view
// holds the recognition itself and is matched by identity; the row holds its text.
export function withPageRecognition(
  list: readonly SmartSession[],
  pageId: string,
  to: Recognition | null,
  from?: Recognition | null,
): SmartSession[] {
  const fromText = from === undefined ? undefined : JSON.stringify(from);
  const own = (c: PageView) => c.id === pageId && (from === undefined || c.recognition === from);
  const ownRow = (c: SmartPageCandidate) => c.id === pageId && (from === undefined || c.recognition_json === fromText);
  let changed = false;
  const next = list.map((s) => {
    const rows = s.composition?.candidates;
    const inPages = s.candidates.some(own);
    const inRows = !!rows?.some(ownRow);
    if (!inPages && !inRows) return s;
    changed = true;
    return {
      ...s,
      candidates: inPages ? s.candidates.map((c) => (own(c) ? { ...c, recognition: to } : c)) : s.candidates,
      composition:
        inRows && s.composition
          ? {
              ...s.composition,
              candidates: s.composition.candidates.map((c) =>
                ownRow(c) ? { ...c, recognition_json: to ? JSON.stringify(to) : null } : c,
              ),
            }
          : s.composition,
    };
  });
  return changed ? next : (list as SmartSession[]);
}

// A composed document's values, kept as text.
export function withDraftMetadata(
  list: readonly SmartSession[],
  draftId: string,
  to: string | null,
  from?: string | null,
): SmartSession[] {
  const own = (d: SmartDocumentDraft) => d.id === draftId && (from === undefined || d.metadata_json === from);
  let changed = false;
  const next = list.map((s) => {
    const c = s.composition;
    if (!c?.documents.some(own)) return s;
    changed = true;
    return { ...s, composition: { ...c, documents: c.documents.map((d) => (own(d) ? { ...d, metadata_json: to } : d)) } };
  });
  return changed ? next : (list as SmartSession[]);
}
