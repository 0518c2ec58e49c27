// A failure as shown on the error line: the operation's prefix, a colon, a blank and the error's
// own text. Error texts are shown as they are, never interpreted.
export function errorMessage(error: unknown): string {
  if (error !== null && typeof error === 'object' && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

export function errorLine(prefix: string, error: unknown): string {
  return `${prefix}: ${errorMessage(error)}`;
}
