// What the page and the thumbnail worker say to each other.
export type ThumbnailRequest =
  // The whole PDF, moved to the worker; `page` is the page of it to draw (as `pageInFile` takes it).
  | { kind: 'draw'; id: number; bytes: Uint8Array; page: number; cssWidth: number; ratio: number }
  // A PDF whose bytes cannot move: `length` bytes follow as pieces, and it is drawn once all are in.
  | { kind: 'begin'; id: number; length: number; page: number; cssWidth: number; ratio: number }
  | { kind: 'piece'; id: number; offset: number; bytes: Uint8Array }
  | { kind: 'cancel'; id: number }
  // Drawing waits from a pause until the resume that follows it.
  | { kind: 'pause' }
  | { kind: 'resume' };

export type ThumbnailReply =
  | { id: number; bitmap: ImageBitmap; width: number; height: number }
  | { id: number; error: string };
