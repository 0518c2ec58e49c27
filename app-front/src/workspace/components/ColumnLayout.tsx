import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { cx } from '../../ui';
import { Splitter } from './Splitter';
import { nextPreviewWidth, previewFloor } from '../widths';

export interface ColumnLayoutProps {
  left?: ReactNode;
  center?: ReactNode;
  right?: ReactNode;
  col1Width: number;
  col3Width: number;
  onCol1Change: (width: number) => void;
  onCol3Change: (width: number) => void;
  previewExpanded: boolean;
  previewHidden: boolean;
  // A window too narrow for the preview beside the documents, and whether it is open over them.
  previewNarrow?: boolean;
  previewOverlay?: boolean;
  supplyDropVisible?: boolean;
  supplyDropActive?: boolean;
}

// The main area's grid: the document column, and the preview column behind its splitter.
export function ColumnLayout({
  left,
  center,
  right,
  col1Width,
  col3Width,
  onCol1Change,
  onCol3Change,
  previewExpanded,
  previewHidden,
  previewNarrow = false,
  previewOverlay = false,
  supplyDropVisible = false,
  supplyDropActive = false,
}: ColumnLayoutProps) {
  const pane = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);

  useLayoutEffect(() => {
    const el = pane.current;
    if (!el) return;
    const measure = () => setWidth(Math.round(el.getBoundingClientRect().width));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const hasRight = right !== undefined && right !== null && right !== false;
  const previewVisible = hasRight && !previewHidden;
  const hasCenter = center !== undefined && center !== null && center !== false;

  // Narrowing the window widens the preview's share so it keeps its smallest width. A share the
  // layout raised is its own: a wider main area lowers it again, down to the width that was chosen
  // (stored or dragged), so a width measured before the window settled is not kept for good.
  const chosen = useRef(col3Width);
  const raised = useRef<number | null>(null);
  useEffect(() => {
    if (col3Width !== raised.current) chosen.current = col3Width;
    if (width > 0 && previewVisible) {
      const next = Math.max(chosen.current, previewFloor(width));
      if (next !== col3Width) {
        raised.current = next;
        onCol3Change(next);
      }
    }
  }, [width, previewVisible, col3Width, onCol3Change]);

  // Fast moves add up between renders.
  const latestCol3 = useRef(col3Width);
  const latestCol1 = useRef(col1Width);
  const widthRef = useRef(width);
  useLayoutEffect(() => {
    latestCol3.current = col3Width;
    latestCol1.current = col1Width;
    widthRef.current = width;
  }, [col3Width, col1Width, width]);

  const dragPreview = (dx: number) => {
    const w = widthRef.current;
    if (w === 0) return;
    const next = nextPreviewWidth(latestCol3.current, dx, w);
    latestCol3.current = next;
    onCol3Change(next);
  };

  const dragCenter = (dx: number) => {
    const w = widthRef.current;
    if (w === 0) return;
    const next = Math.min(70, Math.max(12, Math.round((latestCol1.current + (dx / w) * 100) * 10) / 10));
    latestCol1.current = next;
    onCol1Change(next);
  };

  // The expansion fills the preview's own column, which a narrow window has not.
  if (previewExpanded && previewVisible && !previewNarrow) {
    return (
      <div className="wf-pane" ref={pane} style={{ gridTemplateColumns: '1fr' }}>
        <section className="wf-col wf-col--right">{right}</section>
      </div>
    );
  }

  const tracks = [
    ...(hasCenter ? [`${col1Width}%`, '1px'] : []),
    '1fr',
    ...(previewVisible ? ['1px', `${col3Width}%`] : []),
  ];

  return (
    <div className="wf-pane" ref={pane} style={{ gridTemplateColumns: tracks.join(' ') }}>
      <section
        className={cx(
          'wf-col wf-col--side wf-col--supply',
          supplyDropVisible && 'is-file-drop-visible',
          supplyDropActive && 'is-file-drop-active',
        )}
      >
        {left}
      </section>
      {hasCenter && <Splitter aria-label="Ширина левой колонки" onDrag={dragCenter} />}
      {hasCenter && <section className="wf-col wf-col--center">{center}</section>}
      {previewVisible && <Splitter className="wf-splitter--right" aria-label="Ширина превью" onDrag={dragPreview} />}
      {/* The same element either way: the page shown is kept when the preview opens over the documents. */}
      {(previewVisible || (hasRight && previewOverlay)) && (
        <section className={cx('wf-col wf-col--side wf-col--right', previewOverlay && 'wf-col--overlay')}>{right}</section>
      )}
    </div>
  );
}
