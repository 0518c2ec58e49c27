import type { PreviewPage } from '../../records/preview';

// What the document column shows of the preview and how it steers it: the pages, and the page,
// zoom and turn shown; where the panel is; the routines of its buttons.
export interface PreviewView {
  pages: PreviewPage[];
  currentPage: number;
  zoom: number;
  rotation: number;
  expanded: boolean;
  hidden: boolean;
  // Whether a page chosen is seen: the preview's column, or in a narrow window the preview over
  // the documents (`overlay`), which has its own close.
  shown: boolean;
  narrow: boolean;
  overlay: boolean;
  close: () => void;
  toggleExpanded: () => void;
  open: () => void;
  prevPage: () => void;
  nextPage: () => void;
  zoomBy: (delta: number) => void;
  zoomReset: () => void;
  rotate: () => void;
}
