import { X } from 'lucide-react';
import { IconButton } from '../../ui';

export function ErrorBanner({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div className="wf-error" role="alert">
      <span className="wf-error__text">{text}</span>
      <IconButton size="sm" className="wf-error__close" aria-label="Закрыть" onClick={onClose}>
        <X size={15} />
      </IconButton>
    </div>
  );
}
