import { FileText, FileX, X } from 'lucide-react';
import type { Section } from '../../../records/catalogue';
import { cx, IconButton } from '../../../ui';
import type { UploadEntry } from '../entries';
import { SectionChip } from './SectionChip';

export function ImportFileList({
  files,
  sections,
  disabled,
  onChangeFileSection,
  onRemoveFile,
}: {
  files: UploadEntry[];
  sections: Section[];
  disabled: boolean;
  onChangeFileSection: (path: string, sectionId: string) => void;
  onRemoveFile: (path: string) => void;
}) {
  return (
    <div className="wf-upload-list">
      {files.map((f) => (
        <div key={f.path} className={cx('wf-upload-item', f.missing && 'is-missing')}>
          {f.missing ? <FileX size={15} aria-hidden="true" /> : <FileText size={15} aria-hidden="true" />}
          <span className="wf-upload-item__name wf-upload-list__name" title={f.path}>
            {f.name}
          </span>
          {f.missing && <span className="wf-upload-item__missing">Файл не найден</span>}
          <SectionChip
            sectionId={f.sectionId}
            sections={sections}
            disabled={disabled}
            onChange={(id) => onChangeFileSection(f.path, id)}
          />
          <IconButton size="sm" variant="ghost" aria-label="Убрать" disabled={disabled} onClick={() => onRemoveFile(f.path)}>
            <X size={14} />
          </IconButton>
        </div>
      ))}
    </div>
  );
}
