import { useCallback, useEffect, useState } from 'react';
import { useMediaQuery } from '../../../lib/useMediaQuery';

// The width at which the preview has no column of its own (the stylesheet's breakpoint).
export const NARROW_PREVIEW_QUERY = '(max-width: 1100px)';

// Whether the preview column is hidden, or expanded over the whole main area; Escape ends the
// expansion. In a narrow window the preview has no room beside the documents: asked for, it opens
// over them, with its own close, and Escape closes it.
export function usePreviewPanel() {
  const [previewExpanded, setPreviewExpanded] = useState(false);
  const [previewHidden, setPreviewHidden] = useState(false);
  const narrow = useMediaQuery(NARROW_PREVIEW_QUERY);
  const [overlayOpen, setOverlayOpen] = useState(false);

  // A window made narrow again starts with the documents in view.
  const [wasNarrow, setWasNarrow] = useState(narrow);
  if (narrow !== wasNarrow) {
    setWasNarrow(narrow);
    if (!narrow) setOverlayOpen(false);
  }

  const previewOverlay = narrow && overlayOpen;
  useEffect(() => {
    if (!previewExpanded && !previewOverlay) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setPreviewExpanded(false);
      setOverlayOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [previewExpanded, previewOverlay]);

  const previewShown = narrow ? overlayOpen : !previewHidden;
  const togglePreview = useCallback(() => {
    if (narrow) setOverlayOpen((open) => !open);
    else setPreviewHidden((hidden) => !hidden);
  }, [narrow]);
  const openPreview = useCallback(() => {
    if (narrow) setOverlayOpen(true);
    setPreviewHidden(false);
  }, [narrow]);
  const closeOverlay = useCallback(() => setOverlayOpen(false), []);

  return {
    previewExpanded,
    setPreviewExpanded,
    previewHidden,
    setPreviewHidden,
    narrow,
    previewShown,
    previewOverlay,
    togglePreview,
    openPreview,
    closeOverlay,
  };
}
