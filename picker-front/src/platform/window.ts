// The shell's window operations, fetched on first use.
export async function closeCurrentWindow(): Promise<void> {
  try {
    const { closeWindow } = await import('./windowOps');
    await closeWindow();
  } catch {
    // Outside the program, or refused: the window simply stays.
  }
}
