import { useEffect, useState } from 'react';
import type { FilePreview, ShownPicture } from './filePreview';

// The address a picture file is shown from, held while `file` is the one shown and released after;
// '' until it comes, and for no file. A file shown some other way (a PDF) passes null.
export function useShownPicture(file: FilePreview | null | undefined): string {
  const [shown, setShown] = useState<{ file: FilePreview; src: string } | null>(null);
  useEffect(() => {
    if (!file) return;
    let gone = false;
    let held: ShownPicture | null = null;
    file
      .picture()
      .then((picture) => {
        if (gone) return picture.release();
        held = picture;
        setShown({ file, src: picture.src });
      })
      .catch(() => {});
    return () => {
      gone = true;
      held?.release();
    };
  }, [file]);
  return file && shown?.file === file ? shown.src : '';
}
