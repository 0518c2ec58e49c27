import { GripVertical } from 'lucide-react';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { dragWindow } from '../dragState';

// The label that follows the pointer while a document is dragged. It is placed in the page's body:
// the list that draws it is a box of its own, which would hold it inside.
export function DragGhost() {
  const [pos, setPos] = useState({ x: 0, y: 0 });
  useEffect(() => {
    const onMove = () => {
      const p = dragWindow().__quobelDragPos;
      if (p) setPos({ x: p.x, y: p.y });
    };
    const onUp = () => setPos({ x: 0, y: 0 });
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    return () => {
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
    };
  }, []);
  if (!dragWindow().__quobelDraggingDocId || (pos.x === 0 && pos.y === 0)) return null;
  return createPortal(
    <div className="wf-drag-ghost" style={{ left: pos.x + 14, top: pos.y - 30, pointerEvents: 'none' }}>
      <GripVertical size={14} aria-hidden="true" />
      Переместить документ
    </div>,
    document.body,
  );
}
