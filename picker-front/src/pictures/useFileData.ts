import { useEffect, useState } from 'react';
import { api } from '../api';

export interface FileData {
  dataUrl: string | null;
  loading: boolean;
  failed: boolean;
}

// A file's content as a data URL, read through the native side. Another path forgets the old
// content in the very render that names it, so no picture of the previous file is ever shown under
// the new name; an answer for a path no longer shown is dropped.
export function useFileData(path: string): FileData {
  const [data, setData] = useState<FileData>({ dataUrl: null, loading: path !== '', failed: false });
  const [shownPath, setShownPath] = useState(path);
  let shown = data;
  if (shownPath !== path) {
    setShownPath(path);
    shown = { dataUrl: null, loading: path !== '', failed: false };
    setData(shown);
  }

  useEffect(() => {
    if (!path) return;
    let current = true;
    api.readFilePreview(path).then(
      (url) => current && setData({ dataUrl: typeof url === 'string' ? url : null, loading: false, failed: false }),
      () => current && setData({ dataUrl: null, loading: false, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [path]);

  return shown;
}
