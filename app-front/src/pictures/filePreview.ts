import { dataUrlToBytes } from 'front-shared/pdf';
import { invoke } from 'front-shared/shell';

// A file's preview as the page holds it. The window hands a large file over as its bytes; the
// command's own answer (a small file, a window without its extension) is the file's data URL.
// The rest of the page sees both only through this.
export interface FilePreview {
  readonly mime: string;
  // The file's bytes, the caller's to keep or give away (pdf.js moves them to its worker): the
  // bytes handed over the first time, read again after that.
  bytes(): Promise<Uint8Array>;
  // An address to show the file as a picture from; `release` once it is no longer shown.
  picture(): Promise<ShownPicture>;
}

export interface ShownPicture {
  src: string;
  release(): void;
}

export interface HandedFile {
  mime: string;
  bytes: Uint8Array;
}
export type PreviewAnswer = string | HandedFile;

type FromBase64 = (text: string) => Uint8Array;

// The bytes of a data URL, decoded by the browser itself: a scan of tens of megabytes decoded
// in a script loop a byte at a time keeps the page busy for a noticeable while.
export async function dataUrlBytes(dataUrl: string): Promise<Uint8Array> {
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;
  const comma = dataUrl.indexOf(',');
  if (typeof fromBase64 === 'function' && comma >= 0 && dataUrl.slice(0, comma).endsWith(';base64')) {
    try {
      return fromBase64(dataUrl.slice(comma + 1));
    } catch {
      // Not strict Base64: the other ways below are lenient.
    }
  }
  if (typeof fetch === 'function' && dataUrl.startsWith('data:')) {
    try {
      return new Uint8Array(await (await fetch(dataUrl)).arrayBuffer());
    } catch {
      // A data URL the browser refuses: decoded by hand below.
    }
  }
  return dataUrlToBytes(dataUrl);
}

function mimeOfDataUrl(url: string): string {
  const match = /^data:([^;,]*)/.exec(url);
  return match?.[1] ?? '';
}

function isHanded(answer: unknown): answer is HandedFile {
  return typeof answer === 'object' && answer !== null && (answer as HandedFile).bytes instanceof Uint8Array;
}

// The preview of either answer; `readAgain` asks for the file once more.
export function filePreviewOf(answer: PreviewAnswer, readAgain: () => Promise<PreviewAnswer>): FilePreview {
  if (!isHanded(answer)) {
    const url = String(answer ?? '');
    return {
      mime: mimeOfDataUrl(url),
      bytes: () => dataUrlBytes(url),
      picture: async () => ({ src: url, release: () => {} }),
    };
  }
  const length = answer.bytes.byteLength;
  // Held only until someone takes them or shows them, so a preview shown keeps no second copy.
  let handed: Uint8Array | null = answer.bytes;
  // Once given away, the bytes may be gone from the page (moved to a worker: their buffer is empty).
  const anew = async (): Promise<Uint8Array> => {
    const again = await readAgain();
    return isHanded(again) ? again.bytes : dataUrlBytes(String(again ?? ''));
  };
  return {
    mime: answer.mime,
    bytes: async () => {
      const first = handed;
      handed = null;
      return first && first.byteLength === length ? first : anew();
    },
    picture: async () => {
      // The picture's address holds a copy of its own: the bytes are not kept beside it.
      const bytes = handed && handed.byteLength === length ? handed : await anew();
      handed = null;
      const src = URL.createObjectURL(new Blob([bytes as BlobPart], { type: answer.mime }));
      return { src, release: () => URL.revokeObjectURL(src) };
    },
  };
}

// A file's preview through the window: its bytes where it hands them over, else its data URL.
export function readPreviewFile(path: string): Promise<FilePreview> {
  const read = () => invoke<PreviewAnswer>('read_file_preview', { path }, { file: true });
  return read().then((answer) => filePreviewOf(answer, read));
}
