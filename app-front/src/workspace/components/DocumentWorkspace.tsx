import type { DocumentRecord } from '../../features/catalogue/api/records';
import type { PreviewPage } from '../../features/preview/api/records';
import type { SmartPageCandidate } from '../../features/smart-import/api/records';
import { ColumnLayout } from './ColumnLayout';

export interface DocumentWorkspaceProps {
  documents: DocumentRecord[];
  loading: boolean;
  selectedDocumentId: string | null;
  onSelectDocument: (documentId: string, pageIndex?: number) => void;
  onSelectGroup: (groupId: string) => void;
  onSelectSmartSession: (batchId: string) => void;
  onSelectSmartPage: (page: SmartPageCandidate) => void;
  fileDropVisible: boolean;
  fileDropActive: boolean;
  onShowInFolder: (path: string) => void;
  onOpenFile: (path: string) => void;
  sectionName: string;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  pages: PreviewPage[];
  currentPage: number;
  zoom: number;
  previewExpanded: boolean;
  previewHidden: boolean;
  col1Width: number;
  col3Width: number;
  onCol1Change: (width: number) => void;
  onCol3Change: (width: number) => void;
}

// The main area: the document column and the preview column. The group card, the document list
// and the page preview take their places inside these columns.
export function DocumentWorkspace({
  fileDropVisible,
  fileDropActive,
  previewExpanded,
  previewHidden,
  col1Width,
  col3Width,
  onCol1Change,
  onCol3Change,
}: DocumentWorkspaceProps) {
  return (
    <ColumnLayout
      left={null}
      right={<></>}
      col1Width={col1Width}
      col3Width={col3Width}
      onCol1Change={onCol1Change}
      onCol3Change={onCol3Change}
      previewExpanded={previewExpanded}
      previewHidden={previewHidden}
      supplyDropVisible={fileDropVisible}
      supplyDropActive={fileDropActive}
    />
  );
}
