import {
  ChevronDown,
  ChevronUp,
  ExternalLink,
  FolderSearch,
  Maximize2,
  MoveHorizontal,
  RotateCw,
  X,
  ZoomIn,
  ZoomOut,
} from 'lucide-react';
import { IconButton } from '../../../ui';
import type { PreviewPage } from '../../../records/preview';

export interface PreviewToolbarProps {
  title: string;
  pages: PreviewPage[];
  currentPage: number;
  previewExpanded: boolean;
  onTogglePreview: () => void;
  onPrevPage: () => void;
  onNextPage: () => void;
  onZoomReset: () => void;
  onZoomIn: () => void;
  onZoomOut: () => void;
  onShowInFolder?: () => void;
  onOpenFile?: () => void;
  onRotate?: () => void;
  rotation?: number;
  // Shown over the documents in a narrow window: the preview closes instead of expanding.
  onClose?: () => void;
}

// The row of buttons above the page.
export function PreviewToolbar({
  title,
  pages,
  currentPage,
  previewExpanded,
  onTogglePreview,
  onPrevPage,
  onNextPage,
  onZoomReset,
  onZoomIn,
  onZoomOut,
  onShowInFolder,
  onOpenFile,
  onRotate,
  rotation = 0,
  onClose,
}: PreviewToolbarProps) {
  const count = pages.length;
  const shown = count === 0 ? 0 : currentPage + 1;
  const rotateTitle = rotation !== 0 ? `Поворот: ${rotation}°` : 'Повернуть на 90°';
  const small = { size: 'sm' as const, variant: 'ghost' as const };
  // Two groups: the file with its name, which takes what room is left and cuts the name with an
  // ellipsis, and the page controls, which go to a row of their own when the column is too narrow
  // for both, so every button stays inside the column at any width.
  return (
    <div className="wf-preview-tools">
      <div className="wf-preview-tools__file">
        <IconButton {...small} aria-label="Открыть файл" title="Открыть файл" disabled={!onOpenFile} onClick={onOpenFile}>
          <ExternalLink />
        </IconButton>
        <IconButton
          {...small}
          aria-label="Показать в папке"
          title="Показать в папке"
          disabled={!onShowInFolder}
          onClick={onShowInFolder}
        >
          <FolderSearch />
        </IconButton>
        <span className="wf-preview-name" title={title}>
          {title}
        </span>
      </div>
      <div className="wf-preview-tools__controls">
        <span className="wf-preview-pages">
          Стр. {shown} / {count}
        </span>
        {count > 1 && (
          <>
            <IconButton {...small} aria-label="Предыдущая" disabled={currentPage === 0} onClick={onPrevPage}>
              <ChevronUp />
            </IconButton>
            <IconButton {...small} aria-label="Следующая" disabled={currentPage >= count - 1} onClick={onNextPage}>
              <ChevronDown />
            </IconButton>
          </>
        )}
        {onRotate && (
          <IconButton {...small} aria-label="Повернуть на 90°" title={rotateTitle} onClick={onRotate}>
            <RotateCw />
          </IconButton>
        )}
        <span className="wf-tools-sep" />
        <IconButton {...small} aria-label="По ширине" onClick={onZoomReset}>
          <MoveHorizontal />
        </IconButton>
        <IconButton {...small} aria-label="Увеличить" onClick={onZoomIn}>
          <ZoomIn />
        </IconButton>
        <IconButton {...small} aria-label="Уменьшить" onClick={onZoomOut}>
          <ZoomOut />
        </IconButton>
        <span className="wf-tools-sep" />
        {onClose ? (
          <IconButton {...small} aria-label="Закрыть превью" title="Закрыть превью" onClick={onClose}>
            <X />
          </IconButton>
        ) : (
          <IconButton
            {...small}
            aria-label={previewExpanded ? 'Свернуть превью' : 'Развернуть превью'}
            onClick={onTogglePreview}
          >
            {previewExpanded ? <X /> : <Maximize2 />}
          </IconButton>
        )}
      </div>
    </div>
  );
}
