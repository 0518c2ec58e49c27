// Every command of the page goes through here. Whether the program's command bridge is present is
// decided once, when the script starts; without it the fixture answers.
import { hasBridge, invoke } from 'front-shared/shell';
import { mockInvoke } from '../fixture/mockInvoke';

let bridgePresent = hasBridge();

export function invokeOrMock<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (bridgePresent ? invoke<T>(command, args) : mockInvoke(command, args)) as Promise<T>;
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
