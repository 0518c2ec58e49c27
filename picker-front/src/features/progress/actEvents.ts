// The act worker's events, heard from the page's start so that none is missed while the launch
// mode is still being asked; the panel reads the state they built.
import { subscribe } from '../../platform/events';
import { applyActEvent, INITIAL_PROGRESS, type ActEvent, type ActProgress } from './actProgress';

let state: ActProgress = INITIAL_PROGRESS;
const watchers = new Set<() => void>();
let stops: (() => void)[] | null = null;

function record(event: ActEvent) {
  state = applyActEvent(state, event);
  for (const w of [...watchers]) w();
}

export function startActEventLog(): void {
  if (stops) return;
  stops = (['act-progress', 'act-done', 'act-error'] as const).map((name) =>
    subscribe<unknown>(name, (ev) => record({ event: name, payload: ev.payload })),
  );
}

export function stopActEventLog(): void {
  stops?.forEach((stop) => stop());
  stops = null;
}

export function actProgressState(): ActProgress {
  return state;
}

export function watchActProgress(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

export function resetActEventLogForTests(): void {
  stopActEventLog();
  state = INITIAL_PROGRESS;
  watchers.clear();
}
