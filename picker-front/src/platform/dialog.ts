// The shell's folder-choice dialog, fetched on first use: one folder, or null when cancelled.
export async function chooseFolder(): Promise<string | null> {
  const { openDialog } = await import('./dialogOps');
  const chosen = await openDialog({ directory: true, multiple: false });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}
