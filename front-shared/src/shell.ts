// The desktop shell's script interface. The shell injects `window.__quobel` into its own page
// before any script runs; everything native goes through it.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

// `file`: the call may be answered with a file's bytes, `{ mime, bytes }`, instead of its value
// (the window does so for a large file; anything else keeps the command's own answer).
export interface InvokeOptions {
  file?: boolean;
}

interface Bridge {
  invoke(name: string, args?: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  listen(name: string, handler: (event: ShellEvent<unknown>) => void): () => void;
}

declare global {
  interface Window {
    __quobel?: Bridge;
  }
}

// Whether the page runs inside the shell's window (outside it, in a plain browser, it does not).
export function hasBridge(): boolean {
  return typeof window !== 'undefined' && !!window.__quobel;
}

function bridge(): Bridge {
  const b = typeof window !== 'undefined' ? window.__quobel : undefined;
  if (!b) throw new Error('Приложение не запущено в окне программы');
  return b;
}

// Calls a native command: resolves with its JSON value, rejects with an Error whose message is
// the command's error text, unchanged.
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: InvokeOptions,
): Promise<T> {
  try {
    const b = bridge();
    return (options ? b.invoke(command, args, options) : b.invoke(command, args)) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Listens to a native event; events sent before the first listener of a name are kept for it.
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  return bridge().listen(event, handler as (event: ShellEvent<unknown>) => void);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

// The system's file or folder dialog: null when cancelled, a path, or a list with `multiple`.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

export function saveDialog(options: Omit<OpenDialogOptions, 'multiple' | 'directory'> = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

// A message box; the promise settles when it is closed.
export function message(text: string): Promise<void> {
  return invoke('plugin:dialog|message', { message: text });
}

// An OK/Cancel question: true for OK.
export function ask(text: string): Promise<boolean> {
  return invoke('plugin:dialog|confirm', { message: text });
}

// Opens an http(s), mailto or tel address with the system.
export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

// Closes the window that shows the page; the program ends with its last window.
export function closeWindow(): Promise<void> {
  return invoke('plugin:window|close', {});
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export type FileDropEvent =
  | { type: 'enter'; paths: string[]; position: PhysicalPosition }
  | { type: 'over'; position: PhysicalPosition }
  | { type: 'drop'; paths: string[]; position: PhysicalPosition }
  | { type: 'leave' };

interface DropPayload {
  paths?: string[];
  position?: PhysicalPosition;
}

// Files dragged onto the window from the desktop, with positions in physical pixels.
export async function onFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void> {
  const kinds = [
    ['drag-enter', 'enter'],
    ['drag-over', 'over'],
    ['drag-drop', 'drop'],
    ['drag-leave', 'leave'],
  ] as const;
  const stops = await Promise.all(
    kinds.map(([name, type]) =>
      listen<DropPayload>(name, ({ payload }) => {
        const p = payload ?? {};
        const position = p.position ?? { x: NaN, y: NaN };
        if (type === 'leave') handler({ type });
        else if (type === 'over') handler({ type, position });
        else handler({ type, paths: p.paths ?? [], position });
      }),
    ),
  );
  return () => stops.forEach((stop) => stop());
}
