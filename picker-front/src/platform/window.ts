import { hasBridge, invoke } from 'front-shared/shell';

// The shell's window operations, fetched on first use.
export async function closeCurrentWindow(): Promise<void> {
  try {
    const { closeWindow } = await import('./windowOps');
    await closeWindow();
  } catch {
    // Outside the program, or refused: the window simply stays.
  }
}

// Tells the window what the page has painted: a window kept out of sight until its page is drawn
// is shown, and the program learns what is on screen. Outside the program nothing is told.
export function notePainted(what: Record<string, unknown>): void {
  if (!hasBridge()) return;
  invoke('plugin:__painted', what).catch(() => {});
}
