export type LaunchErrorClass = 'no-launch-context' | 'generic';

// The native side names a missing launch context by this code inside its text.
export function classifyLaunchError(error: unknown): LaunchErrorClass {
  let value = error;
  if (value && typeof value === 'object' && 'message' in value) value = (value as { message: unknown }).message;
  const t = typeof value === 'string' ? value : String(value);
  return t.includes('ERR_NO_LAUNCH_CONTEXT') ? 'no-launch-context' : 'generic';
}
