// Native events, heard straight from the shell (not through the command facade).
import { listen, type ShellEvent } from 'front-shared/shell';

export type { ShellEvent };

// Subscribes and hands back a stop function; a subscription that cannot be made is not reported.
// The returned stop also works before the subscription settled.
export function subscribe<T>(event: string, handler: (event: ShellEvent<T>) => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  listen<T>(event, handler).then(
    (s) => {
      if (stopped) s();
      else stop = s;
    },
    () => {},
  );
  return () => {
    stopped = true;
    stop?.();
  };
}
