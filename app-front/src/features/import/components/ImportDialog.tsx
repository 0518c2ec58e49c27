import { Box, ClipboardCheck, DraftingCompass, Upload, type LucideIcon } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import type { Section } from '../../../records/catalogue';
import type { SmartProgress } from '../../../records/smart';
import { Button, cx, Modal } from '../../../ui';
import { orderTabs } from '../../../records/sections';
import type { UploadEntry } from '../entries';
import { countText } from '../../../lib/countText';
import { ImportFileList } from './ImportFileList';

const TAB_ICONS: Record<string, LucideIcon> = {
  '1_Схемы': DraftingCompass,
  '2_Протоколы': ClipboardCheck,
  '3_Материалы': Box,
};

export interface ImportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  sections: Section[];
  uploadSectionId: string;
  onSectionChange: (sectionId: string) => void;
  onRecognize: () => void;
  onSelectFiles: () => void;
  uploadFiles: UploadEntry[];
  onRemoveFile: (path: string) => void;
  onChangeFileSection: (path: string, sectionId: string) => void;
  importDragOver: boolean;
  smartProgress: SmartProgress | null;
  busyAction: string;
}

// Files collected per section and handed to the smart import; while an import runs it cannot be
// dismissed and only takes more files.
export function ImportDialog(props: ImportDialogProps) {
  const { uploadFiles, smartProgress, importDragOver } = props;
  const busy = props.busyAction === 'smart-import';
  const showingProgress = !!smartProgress && smartProgress.status !== 'complete';
  const total = smartProgress?.total ?? 0;
  const current = smartProgress?.current ?? 0;
  const width = total > 0 ? (current / total) * 100 : 0;
  const gone = uploadFiles.filter((f) => f.missing);
  const missing = gone.length;
  const goneNames = gone.map((f) => f.name).join(', ');

  const select = () => {
    if (!busy) props.onSelectFiles();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      select();
    }
  };

  const footer = (
    <>
      <span className={cx('wf-upload-note', !busy && missing > 0 && 'is-error')}>
        {busy
          ? 'Обработка…'
          : missing > 0
            ? 'Уберите из списка файлы, которых нет'
            : uploadFiles.length > 0
              ? 'Каждый файл уйдёт в свой раздел'
              : ''}
      </span>
      <div className="wf-spacer" />
      {!showingProgress && (
        <Button variant="primary" disabled={busy || uploadFiles.length === 0 || missing > 0} onClick={props.onRecognize}>
          Распознать
        </Button>
      )}
    </>
  );

  return (
    <Modal
      open={props.open}
      onOpenChange={(open) => {
        if (!busy) props.onOpenChange(open);
      }}
      size="wide"
      title="Добавление документов"
      description="Выберите раздел, добавьте файлы и запустите распознавание"
      footer={footer}
      className="wf-import-dialog"
    >
      <div className="wf-upload-step">
        <div className="wf-import-tabs" role="tablist" aria-label="Раздел для добавляемых файлов">
          {orderTabs(props.sections).map((s) => {
            const Icon = TAB_ICONS[s.id] ?? Upload;
            const active = s.id === props.uploadSectionId;
            return (
              <button
                key={s.id}
                type="button"
                role="tab"
                aria-selected={active}
                className={cx('wf-section-tab', active && 'is-active')}
                disabled={busy}
                onClick={() => props.onSectionChange(s.id)}
              >
                <Icon size={15} aria-hidden="true" />
                {s.name}
              </button>
            );
          })}
        </div>
        <div
          className={cx(
            'wf-dropzone',
            importDragOver && 'is-drag-over',
            busy && 'is-busy',
            uploadFiles.length > 0 && 'is-compact',
          )}
          role="button"
          tabIndex={0}
          onClick={select}
          onKeyDown={onKeyDown}
        >
          <div className="wf-dropzone__icon">
            <Upload size={30} aria-hidden="true" />
          </div>
          <div className="wf-dropzone__title">
            {importDragOver
              ? 'Отпустите, чтобы добавить файлы'
              : busy
                ? 'Идёт распознавание файлов'
                : 'Перетащите файлы или нажмите для выбора'}
          </div>
          <div className="wf-dropzone__subtitle">PDF · JPG · PNG · TIFF</div>
        </div>
        {uploadFiles.length > 0 && (
          <div className="wf-upload-count" role="status">
            <span>{countText(uploadFiles.length, 'файл', 'файла', 'файлов')}</span>
            {missing > 0 && (
              <>
                {/* The names of the files that are gone, wherever their rows lie in the list. */}
                <span className="wf-upload-count__missing" title={goneNames}>
                  не найдено: {missing} — {goneNames}
                </span>
                <button
                  type="button"
                  className="wf-upload-count__remove"
                  disabled={busy}
                  onClick={() => gone.forEach((f) => props.onRemoveFile(f.path))}
                >
                  Убрать ненайденные
                </button>
              </>
            )}
          </div>
        )}
        {uploadFiles.length > 0 && (
          <ImportFileList
            files={uploadFiles}
            sections={props.sections}
            disabled={busy}
            onChangeFileSection={props.onChangeFileSection}
            onRemoveFile={props.onRemoveFile}
          />
        )}
        {showingProgress && (
          <div className="wf-progress">
            <div className="wf-progress__row">
              <span>{smartProgress.status}</span>
              <span>
                {current} / {total}
              </span>
            </div>
            <div className="wf-progress__track">
              <div className="wf-progress__bar" style={{ width: `${width}%` }} />
            </div>
          </div>
        )}
      </div>
    </Modal>
  );
}
