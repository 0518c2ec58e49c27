import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { SmartPageCandidate, SmartProgress, SmartSession } from '../../records/smart';
import { candidateFromRow, type PageView } from './sessions';

// What the workspace needs of an import to place it: which section, which group, which card.
export type SmartOutline = Pick<SmartSession, 'id' | 'batchId' | 'sectionId' | 'targetGroupId'>;

// The smart imports and the last progress, held outside React state: each view subscribes to the
// part it shows, so a progress frame redraws the import's card and not the whole workspace.
//
// The sidebar's entries follow the cards a frame later (`listed`) whenever the cards have frames
// of their own. The web view lays out only one changed box per frame on its own; a card and a
// sidebar entry changed in the same frame make it lay out and repaint the whole window.
export class SmartStore {
  sessions: readonly SmartSession[] = [];
  // The imports as the sidebar shows them: the same list, or during a run the one of a frame ago.
  listed: readonly SmartSession[] = [];
  progress: SmartProgress | null = null;
  // What the imports are busy with ('' for nothing): held here rather than by the workspace, so a
  // run's start and end draw the import's views and not the whole workspace.
  busy = '';
  private outlineOf: readonly SmartSession[] | null = null;
  private outlineList: readonly SmartOutline[] = [];
  private listeners = new Set<() => void>();
  private cardWork = new Set<() => void>();
  // Asks for a frame of the cards, and applies the progress events that wait for one; given by the
  // flow that schedules them.
  private wake: (() => void) | null = null;
  private applyWaiting: (() => void) | null = null;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private emit() {
    for (const listener of [...this.listeners]) listener();
  }

  // A change of the imports: the cards show it at once, the sidebar in a frame after theirs (at
  // once when there are no such frames).
  set(sessions: readonly SmartSession[]) {
    if (sessions === this.sessions && sessions === this.listed) return;
    this.sessions = sessions;
    if (this.wake) this.wake();
    else this.listed = sessions;
    this.emit();
  }

  // The imports replaced as a whole (a project opened): the progress events that wait for a frame go
  // in first, so nothing sent before the new list lands on it.
  replace(sessions: readonly SmartSession[]) {
    this.applyWaiting?.();
    this.set(sessions);
  }

  setProgress(progress: SmartProgress | null) {
    if (progress === this.progress) return;
    this.progress = progress;
    this.emit();
  }

  setBusy(action: string) {
    if (action === this.busy) return;
    this.busy = action;
    this.emit();
  }

  // A progress frame: the cards and the progress change, the sidebar keeps its list until
  // `catchUp`.
  setLive(sessions: readonly SmartSession[], progress: SmartProgress | null) {
    if (sessions === this.sessions && progress === this.progress) return;
    this.sessions = sessions;
    this.progress = progress;
    this.emit();
  }

  // Work a card leaves for one of the cards' next frames; without frames (no flow running them) it
  // runs at once.
  requestCardWork = (work: () => void) => {
    if (!this.wake) {
      work();
      return;
    }
    this.cardWork.add(work);
    this.wake();
  };

  setFrames(wake: (() => void) | null, applyWaiting: (() => void) | null = null) {
    this.wake = wake;
    this.applyWaiting = applyWaiting;
    // Without frames nothing would bring the sidebar's list up any more.
    if (!wake) this.catchUp();
  }

  runCardWork() {
    const works = [...this.cardWork];
    this.cardWork.clear();
    for (const work of works) work();
  }

  // Brings the sidebar's list up to the cards'; false when it already was.
  catchUp(): boolean {
    if (this.listed === this.sessions) return false;
    this.listed = this.sessions;
    this.emit();
    return true;
  }

  // The same list as long as no import came, went, or changed its place.
  outline = (): readonly SmartOutline[] => {
    const sessions = this.sessions;
    if (sessions === this.outlineOf) return this.outlineList;
    const previous = this.outlineList;
    const same =
      previous.length === sessions.length &&
      sessions.every((s, i) => {
        const o = previous[i];
        return (
          o.id === s.id &&
          o.batchId === s.batchId &&
          o.sectionId === s.sectionId &&
          (o.targetGroupId ?? null) === (s.targetGroupId ?? null)
        );
      });
    this.outlineOf = sessions;
    if (!same) {
      this.outlineList = sessions.map((s) => ({
        id: s.id,
        batchId: s.batchId,
        sectionId: s.sectionId,
        targetGroupId: s.targetGroupId ?? null,
      }));
    }
    return this.outlineList;
  };

  find = (id: string): SmartSession | null => this.sessions.find((s) => s.id === id) ?? null;
  findListed = (id: string): SmartSession | null => this.listed.find((s) => s.id === id) ?? null;
}

export const useSmartOutline = (store: SmartStore) => useSyncExternalStore(store.subscribe, store.outline);

export function useSmartSession(store: SmartStore, id: string): SmartSession | null {
  const get = useCallback(() => store.find(id), [store, id]);
  return useSyncExternalStore(store.subscribe, get);
}

export const useSmartProgress = (store: SmartStore) => useSyncExternalStore(store.subscribe, () => store.progress);

export const useSmartBusy = (store: SmartStore) => useSyncExternalStore(store.subscribe, () => store.busy);

// The progress an import's card shows: its own, or the run's last event when that is of its batch.
export function cardProgress(session: SmartSession, last: SmartProgress | null): SmartProgress | null {
  return session.progress ?? (last?.batch_id && last.batch_id === session.batchId ? last : null);
}

// A smart page by its id among the pages and composed rows of the imports, the same object as long
// as its record does not change.
export function useSmartPage(store: SmartStore, id: string | null): PageView | null {
  const cache = useRef<{ id: string | null; source: object | null; page: PageView | null }>({
    id: null,
    source: null,
    page: null,
  });
  const get = useCallback(() => {
    if (!id) return null;
    let page: PageView | null = null;
    let row: SmartPageCandidate | null = null;
    for (const s of store.sessions) {
      page = s.candidates.find((c) => c.id === id) ?? null;
      row = page ? null : (s.composition?.candidates.find((c) => c.id === id) ?? null);
      if (page || row) break;
    }
    const source = page ?? row;
    const last = cache.current;
    if (last.id === id && last.source === source) return last.page;
    const found = page ?? (row ? candidateFromRow(row) : null);
    cache.current = { id, source, page: found };
    return found;
  }, [store, id]);
  return useSyncExternalStore(store.subscribe, get);
}

// An import as the sidebar lists it.
export function useListedSmartSession(store: SmartStore, id: string): SmartSession | null {
  const get = useCallback(() => store.findListed(id), [store, id]);
  return useSyncExternalStore(store.subscribe, get);
}
