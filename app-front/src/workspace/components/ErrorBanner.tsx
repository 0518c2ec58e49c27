import { X } from 'lucide-react';
import { errorTextOf, useWorkspaceValue, type WorkspaceStore } from '../../store/workspace';
import { IconButton } from '../../ui';

// The error line under the top bar; it alone draws again when the line changes.
export function ErrorBanner({ workspace }: { workspace: WorkspaceStore }) {
  const text = useWorkspaceValue(workspace, errorTextOf);
  if (!text) return null;
  return (
    <div className="wf-error" role="alert">
      <span className="wf-error__text">{text}</span>
      <IconButton size="sm" className="wf-error__close" aria-label="Закрыть" onClick={() => workspace.setErrorText('')}>
        <X size={15} />
      </IconButton>
    </div>
  );
}
