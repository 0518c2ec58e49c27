import { Plus, Sparkles } from 'lucide-react';
import { useState } from 'react';
import { cx } from '../../../ui';
import { dragWindow } from '../dragState';

// Hovering marks a drop target and names it for the release; leaving undoes both.
export function useSupplyHover(id: string, active: boolean) {
  const [hover, setHover] = useState(false);
  return {
    hover: active && hover,
    onPointerEnter: () => {
      if (!active && !dragWindow().__quobelDraggingDocId) return;
      dragWindow().__quobelHoverSupplyId = id;
      setHover(true);
    },
    onPointerLeave: () => {
      if (dragWindow().__quobelHoverSupplyId === id) dragWindow().__quobelHoverSupplyId = '';
      setHover(false);
    },
  };
}

function Zone({ id, className, children }: { id: string; className?: string; children: React.ReactNode }) {
  const { hover, ...events } = useSupplyHover(id, true);
  return (
    <div className={cx('wf-supply-overlay', className, hover && 'is-hover')} data-supply-drop-id={id} {...events}>
      {children}
    </div>
  );
}

// The two extra targets of a document drag: a new group, or a new smart batch from its pages.
export function SupplyDropOverlay({ isMaterials }: { isMaterials: boolean }) {
  return (
    <div className="wf-supply-overlay-group">
      <Zone id="__new__">
        <Plus size={16} aria-hidden="true" />
        <span>{isMaterials ? 'Новая поставка' : 'Новая группа'}</span>
      </Zone>
      <Zone id="__smart__" className="wf-supply-overlay--smart">
        <Sparkles size={16} aria-hidden="true" />
        <span>Новый пакет с разбором</span>
      </Zone>
    </div>
  );
}
