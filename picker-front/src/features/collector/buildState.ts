// The collector's build state lives for the whole page, not in the view: leaving the tab while a
// build runs and coming back still shows it running, and a second build cannot start meanwhile.
import { api } from '../../api';
import { errorText } from '../../platform/invoke';
import type { BuildArgs, CollectResult } from '../../records/collector';

export interface CollectProgress {
  done: number;
  total: number;
  current: string;
}

export interface BuildState {
  busy: boolean;
  progress: CollectProgress;
  // How the latest build ended, numbered so a view shows only builds of its own lifetime.
  outcome: { build: number; result: CollectResult | null; error: string } | null;
  build: number;
}

const NO_PROGRESS: CollectProgress = { done: 0, total: 0, current: '' };
let state: BuildState = { busy: false, progress: NO_PROGRESS, outcome: null, build: 0 };
const watchers = new Set<() => void>();
let autoBuildStarted = false;

function set(next: Partial<BuildState>) {
  state = { ...state, ...next };
  for (const w of [...watchers]) w();
}

export const buildState = () => state;
export function watchBuild(w: () => void): () => void {
  watchers.add(w);
  return () => {
    watchers.delete(w);
  };
}

export function setProgress(payload: unknown) {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  set({
    progress: {
      done: typeof p.done === 'number' ? p.done : 0,
      total: typeof p.total === 'number' ? p.total : 0,
      current: typeof p.current === 'string' ? p.current : '',
    },
  });
}

// Starts a build unless one runs; answers whether it started.
export function startBuild(args: BuildArgs): boolean {
  if (state.busy) return false;
  const build = state.build + 1;
  set({ busy: true, build, progress: NO_PROGRESS });
  api.collectBuild(args).then(
    (result) => set({ busy: false, outcome: { build, result: result ?? null, error: '' } }),
    (e) => set({ busy: false, outcome: { build, result: null, error: errorText(e) } }),
  );
  return true;
}

// At most one automatic build per page load.
export function claimAutoBuild(): boolean {
  if (autoBuildStarted) return false;
  autoBuildStarted = true;
  return true;
}

export function resetBuildStateForTests() {
  state = { busy: false, progress: NO_PROGRESS, outcome: null, build: 0 };
  watchers.clear();
  autoBuildStarted = false;
}
