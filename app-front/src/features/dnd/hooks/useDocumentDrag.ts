import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { dragWindow } from '../dragState';
import { reorderIds } from '../geometry';

export interface DocumentDragContext {
  documentIds: string[];
  onDropOnSupply: (docId: string, targetId: string, point: { x: number; y: number } | null) => void;
  onReorderDocuments: (orderedIds: string[], draggedId: string) => void;
}

const attrAt = (x: number, y: number, attr: string): string | null =>
  document.elementFromPoint(x, y)?.closest(`[${attr}]`)?.getAttribute(attr) ?? null;

// A saved document dragged by its handle onto a group, a sidebar zone or another document.
export function useDocumentDrag(context: DocumentDragContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });
  const [draggingDocId, setDraggingDocId] = useState<string | null>(null);
  const [dropBeforeId, setDropBeforeId] = useState<string | null>(null);

  const onDocDragStart = useCallback((docId: string) => setDraggingDocId(docId), []);

  // After the release's own events have been handled.
  const onDocDragEnd = useCallback(() => {
    setTimeout(() => {
      const w = dragWindow();
      w.__quobelDraggingDocId = '';
      w.__quobelHoverSupplyId = '';
      w.__quobelDragPos = null;
      setDraggingDocId(null);
    }, 0);
  }, []);

  const clearDocDrag = useCallback(() => {
    const w = dragWindow();
    w.__quobelDraggingDocId = '';
    w.__quobelHoverSupplyId = '';
    w.__quobelDragPos = null;
    setDraggingDocId(null);
  }, []);

  const onHandlePointerDown = useCallback(
    (docId: string) => (e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      dragWindow().__quobelDraggingDocId = docId;
      onDocDragStart(docId);
    },
    [onDocDragStart],
  );

  useEffect(() => {
    if (!draggingDocId) return;
    document.body.classList.add('is-doc-pointer-dragging');
    let released = false;
    const onMove = (e: PointerEvent | MouseEvent) => {
      dragWindow().__quobelDragPos = { x: e.clientX, y: e.clientY };
      const hovered = attrAt(e.clientX, e.clientY, 'data-doc-drop-id');
      setDropBeforeId(hovered && hovered !== draggingDocId ? hovered : null);
    };
    const onUp = (e: PointerEvent | MouseEvent) => {
      if (released) return;
      released = true;
      const w = dragWindow();
      const target = w.__quobelHoverSupplyId || attrAt(e.clientX, e.clientY, 'data-supply-drop-id');
      const hovered = attrAt(e.clientX, e.clientY, 'data-doc-drop-id');
      setDropBeforeId(null);
      const dragged = w.__quobelDraggingDocId || draggingDocId;
      if (target) {
        ctx.current.onDropOnSupply(dragged, target, { x: e.clientX, y: e.clientY });
      } else if (hovered) {
        const order = reorderIds(ctx.current.documentIds, dragged, hovered);
        if (order) ctx.current.onReorderDocuments(order, dragged);
      }
      onDocDragEnd();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      released = true;
      setDropBeforeId(null);
      onDocDragEnd();
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('mouseup', onUp, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.body.classList.remove('is-doc-pointer-dragging');
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('mousemove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('mouseup', onUp, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [draggingDocId, onDocDragEnd]);

  return { draggingDocId, dropBeforeId, onHandlePointerDown, clearDocDrag };
}
