import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { dragWindow } from '../dragState';
import { movedFar, pageDropHit, type Point } from '../geometry';

export type PageDrag =
  | { mode: 'saved'; sourceDocId: string; pageIndex: number }
  | { mode: 'smart'; batchId: string; sourceDocId: string; candidateId: string; pageNum: number };

export interface PageDragContext {
  onMoveSmartPages: (batchId: string, candidateIds: string[], targetDraftId: string | null) => void;
  onMoveSavedPage: (sourceDocId: string, pageIndex: number, targetDocId: string | null, targetGroupId: string | null) => void;
  onCreateSupplyForPage: (sourceDocId: string, pageIndex: number) => void;
}

const MARKS = ['is-page-drop', 'is-over'];

function clearMarks() {
  for (const mark of MARKS) document.querySelectorAll(`.${mark}`).forEach((el) => el.classList.remove(mark));
  document.body.classList.remove('is-page-pointer-dragging');
}

// One page dragged by its chip onto another document, a group, another draft or the new-draft zone.
export function usePageDrag(context: PageDragContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });
  const [drag, setDrag] = useState<(PageDrag & { start: Point }) | null>(null);

  const onStartPageDrag = useCallback((e: ReactPointerEvent<HTMLElement>, description: PageDrag) => {
    dragWindow().__quobelPageDragMoved = false;
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    setDrag({ ...description, start: { x: e.clientX, y: e.clientY } });
  }, []);

  useEffect(() => {
    if (!drag) return;
    let moved = false;
    let done = false;
    const hitAt = (x: number, y: number) => pageDropHit(document.elementFromPoint(x, y), drag.mode);
    const onMove = (e: PointerEvent | MouseEvent) => {
      if (done) return;
      if (!moved && !movedFar(drag.start, { x: e.clientX, y: e.clientY })) return;
      moved = true;
      dragWindow().__quobelPageDragMoved = true;
      clearMarks();
      document.body.classList.add('is-page-pointer-dragging');
      const found = hitAt(e.clientX, e.clientY);
      if (found) found.el.classList.add(found.hit.kind === 'new-draft' ? 'is-over' : 'is-page-drop');
    };
    const onUp = (e: PointerEvent | MouseEvent) => {
      if (done) return;
      done = true;
      clearMarks();
      setDrag(null);
      if (!moved) return;
      const found = hitAt(e.clientX, e.clientY);
      if (!found) return;
      const { hit } = found;
      if (hit.kind === 'row' && hit.id === drag.sourceDocId) return;
      const c = ctx.current;
      if (drag.mode === 'smart') {
        if (hit.kind === 'new-draft') c.onMoveSmartPages(drag.batchId, [drag.candidateId], null);
        else if (hit.kind === 'row' && hit.id) c.onMoveSmartPages(drag.batchId, [drag.candidateId], hit.id);
        return;
      }
      if (hit.kind === 'row' && hit.id) c.onMoveSavedPage(drag.sourceDocId, drag.pageIndex, hit.id, null);
      else if (hit.kind === 'supply' && hit.id === '__new__') c.onCreateSupplyForPage(drag.sourceDocId, drag.pageIndex);
      else if (hit.kind === 'supply' && hit.id && hit.id !== '__smart__')
        c.onMoveSavedPage(drag.sourceDocId, drag.pageIndex, null, hit.id);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || done) return;
      done = true;
      dragWindow().__quobelPageDragMoved = true;
      clearMarks();
      setDrag(null);
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('mouseup', onUp, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('mousemove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('mouseup', onUp, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [drag]);

  return { onStartPageDrag };
}
