import { useSyncExternalStore } from 'react';

// What every feature of the workspace shares besides the selection: the error line under the top
// bar, the marker of the operation under way, and the documents being recognised. Held outside
// React state, like the smart imports' store: the features write it and read it as it is now (a
// handler that waited for a command sees the marker of this moment, not of its render), and each
// view subscribes to the one value it shows, so a busy marker redraws the views that show it and
// not the workspace around them.
export class WorkspaceStore {
  errorText = '';
  // What the workspace is busy with ('' for nothing).
  busy = '';
  recognizing: ReadonlySet<string> = new Set();
  private listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private emit() {
    for (const listener of [...this.listeners]) listener();
  }

  setErrorText = (text: string) => {
    if (text === this.errorText) return;
    this.errorText = text;
    this.emit();
  };

  setBusyAction = (action: string) => {
    if (action === this.busy) return;
    this.busy = action;
    this.emit();
  };

  setRecognizingDocIds = (ids: ReadonlySet<string>) => {
    if (ids === this.recognizing) return;
    this.recognizing = ids;
    this.emit();
  };
}

// One value of the store; the view draws again only when that value changes.
export function useWorkspaceValue<T>(store: WorkspaceStore, read: (store: WorkspaceStore) => T): T {
  return useSyncExternalStore(store.subscribe, () => read(store));
}

export const errorTextOf = (store: WorkspaceStore) => store.errorText;
export const busyOf = (store: WorkspaceStore) => store.busy;
export const recognizingOf = (store: WorkspaceStore) => store.recognizing;
