import { ArrowRight, Copy, X } from 'lucide-react';
import { useLayoutEffect, useRef, useState } from 'react';
import { Button, IconButton } from '../../../ui';
import { popoverPlace } from '../geometry';
import type { CopyMovePrompt } from '../hooks/useDragActions';

// Copy or move one dropped document; only its own buttons close it.
export function CopyMovePopover({
  prompt,
  busyAction,
  onApply,
  onClose,
}: {
  prompt: CopyMovePrompt;
  busyAction: string;
  onApply: (mode: 'copy' | 'move') => void;
  onClose: () => void;
}) {
  const busy = busyAction === 'compose-move' || busyAction === 'compose-create';
  // Centred under the drop point, then shifted by its measured size to stay inside the window
  // (a drop on the sidebar near the left edge put half of it outside); placed before it is shown.
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const fit = () => {
      const el = box.current;
      if (!el) return;
      const size = { width: el.offsetWidth, height: el.offsetHeight };
      setPlace(popoverPlace(prompt, size, { width: window.innerWidth, height: window.innerHeight }));
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [prompt]);
  return (
    <div
      ref={box}
      className="wf-copy-move-popover"
      role="dialog"
      aria-label="1 документ"
      style={place ?? { left: prompt.x, top: prompt.y, visibility: 'hidden' }}
    >
      <div className="wf-copy-move-popover__title">1 документ</div>
      <div className="wf-copy-move-popover__actions">
        <Button size="sm" variant="primary" disabled={busy} onClick={() => onApply('copy')}>
          <Copy size={14} aria-hidden="true" />
          Копировать
        </Button>
        <Button size="sm" variant="success" disabled={busy} onClick={() => onApply('move')}>
          <ArrowRight size={14} aria-hidden="true" />
          Перенести
        </Button>
        <IconButton size="sm" variant="ghost" aria-label="Отмена" onClick={onClose}>
          <X />
        </IconButton>
      </div>
    </div>
  );
}
