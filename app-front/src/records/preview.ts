import type { DocumentPage } from './catalogue';
import type { SmartPageCandidate } from './smart';

// What the preview shows: a saved document's page, or a smart-import page on its own.
export type PreviewPage = DocumentPage | SmartPageCandidate;
