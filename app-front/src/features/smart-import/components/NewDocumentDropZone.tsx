import { Split } from 'lucide-react';

// Where a draft's page is dropped to become a draft of its own; the page drag marks it `is-over`.
export function NewDocumentDropZone() {
  return (
    <div
      className="wf-smart-newdoc-zone"
      data-page-drop-new="1"
      role="button"
      tabIndex={-1}
      aria-label="Вынести лист в отдельный документ"
    >
      <Split size={16} aria-hidden="true" />
      <span>Перетащите лист сюда, чтобы вынести его в отдельный документ</span>
    </div>
  );
}
