import { vi } from 'vitest';
import { resetBridgeTestForTests } from '../platform/invoke';

type Handler = (args: Record<string, unknown>) => unknown;
type Listener = (event: { event: string; payload: unknown }) => void;

// A stand-in for the program's command bridge: commands answer from the given table (a function
// may return a promise or throw), events are sent by the test.
export function installFakeBridge(commands: Record<string, Handler> = {}) {
  const listeners = new Map<string, Set<Listener>>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = commands[command];
    if (!handler) {
      if (command === 'plugin:window|close') return null;
      throw new Error(`no command ${command}`);
    }
    return handler(args);
  });
  const listen = vi.fn((name: string, fn: Listener) => {
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(fn);
    return () => set!.delete(fn);
  });
  window.__quobel = { invoke, listen } as unknown as Window['__quobel'];
  resetBridgeTestForTests();
  return {
    invoke,
    calls,
    names: () => calls.map((c) => c.command),
    emit(event: string, payload: unknown) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn({ event, payload });
    },
    listening: (event: string) => (listeners.get(event)?.size ?? 0) > 0,
  };
}

export function removeFakeBridge() {
  delete window.__quobel;
  resetBridgeTestForTests();
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
