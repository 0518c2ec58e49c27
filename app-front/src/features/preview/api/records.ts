import type { DocumentPage } from '../../catalogue/api/records';
import type { SmartPageCandidate } from '../../smart-import/api/records';

// What the preview shows: a saved document's page, or a smart-import page on its own.
export type PreviewPage = DocumentPage | SmartPageCandidate;
