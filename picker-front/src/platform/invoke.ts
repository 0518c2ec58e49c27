// Every command of the page goes through here. Whether the program's command bridge is present is
// decided once, when the script starts; without it the sample backend answers. That backend is
// for the development server and the tests only: the product's build has no path to it (the
// condition is false there), so none of its code or sample data is bundled, and a page without
// the bridge gets the shell's own refusal.
import { hasBridge, invoke } from 'front-shared/shell';

const sampleBackend = import.meta.env.DEV ? () => import('../fixture/mockInvoke') : null;

let bridgePresent = hasBridge();

export function invokeOrMock<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (bridgePresent || !sampleBackend) return invoke<T>(command, args);
  return sampleBackend().then(({ mockInvoke }) => mockInvoke(command, args)) as Promise<T>;
}

// Tests decide for themselves whether a bridge is there.
export function resetBridgeTestForTests(): void {
  bridgePresent = hasBridge();
}

// The text of a failure as the views show it: the shell's plain text, or an error's message.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}
