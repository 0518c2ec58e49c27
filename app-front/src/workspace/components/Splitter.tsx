import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { cx } from '../../ui';

export interface SplitterProps {
  onDrag: (dx: number) => void;
  onDragEnd?: () => void;
  className?: string;
  'aria-label'?: string;
}

// A vertical handle between two columns; it reports small horizontal steps while dragged.
export function Splitter({ onDrag, onDragEnd, className, 'aria-label': label = 'Изменить ширину' }: SplitterProps) {
  const [dragging, setDragging] = useState(false);
  const handlers = useRef({ onDrag, onDragEnd });
  useLayoutEffect(() => {
    handlers.current = { onDrag, onDragEnd };
  });
  const stopDrag = useRef<(() => void) | null>(null);

  useEffect(() => () => stopDrag.current?.(), []);

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    setDragging(true);
    document.body.classList.add('is-col-resizing');
    let lastX = e.clientX;
    const move = (ev: globalThis.MouseEvent) => {
      const dx = ev.clientX - lastX;
      lastX = ev.clientX;
      if (dx !== 0) handlers.current.onDrag(dx);
    };
    const up = () => {
      stop();
      setDragging(false);
      handlers.current.onDragEnd?.();
    };
    const stop = () => {
      document.body.classList.remove('is-col-resizing');
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      stopDrag.current = null;
    };
    stopDrag.current = stop;
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  return (
    <div
      className={cx('wf-splitter', dragging && 'is-dragging', className)}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      tabIndex={0}
      onMouseDown={onMouseDown}
      onDoubleClick={() => handlers.current.onDragEnd?.()}
    />
  );
}
