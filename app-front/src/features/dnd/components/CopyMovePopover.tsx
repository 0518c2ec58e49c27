import { ArrowRight, Copy, X } from 'lucide-react';
import { Button, IconButton } from '../../../ui';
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
  return (
    <div
      className="wf-copy-move-popover"
      role="dialog"
      aria-label="1 документ"
      style={{ left: prompt.x, top: prompt.y }}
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
