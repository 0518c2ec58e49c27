import { useEffect, useState } from 'react';

// Whether the preview column is hidden, or expanded over the whole main area; Escape ends the
// expansion.
export function usePreviewPanel() {
  const [previewExpanded, setPreviewExpanded] = useState(false);
  const [previewHidden, setPreviewHidden] = useState(false);

  useEffect(() => {
    if (!previewExpanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setPreviewExpanded(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [previewExpanded]);

  return { previewExpanded, setPreviewExpanded, previewHidden, setPreviewHidden };
}
