import type { FilePreview } from './filePreview';

// The one command this needs; the app's command table has it.
export interface PreviewReader {
  previewFile(path: string): Promise<FilePreview>;
}

// One read of a file's preview for everyone who asks for the same path while it is on its way:
// a card's thumbnail and the preview of the same document ask at the same moment, and a scan of
// tens of megabytes read, encoded and carried into the page twice costs all of it twice. Only a
// read still on its way is shared; a later ask reads the file anew. Bytes handed over go to the
// first who takes them; the preview reads them again for the next.
const reading = new WeakMap<PreviewReader, Map<string, Promise<FilePreview>>>();

export function readFilePreviewShared(api: PreviewReader, path: string): Promise<FilePreview> {
  let ofApi = reading.get(api);
  if (!ofApi) reading.set(api, (ofApi = new Map()));
  const known = ofApi.get(path);
  if (known) return known;
  const read = api.previewFile(path).finally(() => {
    if (ofApi.get(path) === read) ofApi.delete(path);
  });
  ofApi.set(path, read);
  return read;
}
