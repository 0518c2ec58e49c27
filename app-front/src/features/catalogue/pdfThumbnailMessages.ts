// What the page and the thumbnail worker say to each other.
export type ThumbnailRequest =
  | { kind: 'draw'; id: number; bytes: Uint8Array; cssWidth: number; ratio: number }
  | { kind: 'cancel'; id: number };

export type ThumbnailReply =
  | { id: number; bitmap: ImageBitmap; width: number; height: number }
  | { id: number; error: string };
