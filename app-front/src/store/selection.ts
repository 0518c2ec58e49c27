import type { DocumentPage } from '../records/catalogue';
import type { SmartPageCandidate } from '../records/smart';

// What the workspace shows: the selected group or smart session, the selected document or smart
// page, and the preview's pages with the page and zoom shown. Choosing one thing clears what
// belonged to the previous choice, in one place.
export interface Selection {
  groupId: string | null;
  // "smart:" followed by the session's batch id.
  smartSessionKey: string | null;
  documentId: string | null;
  smartPage: SmartPageCandidate | null;
  pages: DocumentPage[];
  currentPage: number;
  zoom: number;
  // Quarter turns made in this view and not yet part of the page record, by page id.
  rotationOffsets: Readonly<Record<string, number>>;
}

export const NOTHING_SELECTED: Selection = {
  groupId: null,
  smartSessionKey: null,
  documentId: null,
  smartPage: null,
  pages: [],
  currentPage: 0,
  zoom: 1,
  rotationOffsets: {},
};

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;

export type SelectionAction =
  // Another section: nothing of the previous one stays selected.
  | { type: 'section-changed' }
  // The user chose a group; its documents follow with 'documents-loaded'.
  | { type: 'group-chosen'; groupId: string }
  // A reload chose the group (or none); other choices stay.
  | { type: 'group-loaded'; groupId: string | null }
  // A search hit leads to a group; its document follows with 'documents-loaded'.
  | { type: 'group-found'; groupId: string }
  | { type: 'smart-session-chosen'; batchId: string }
  | { type: 'document-chosen'; documentId: string }
  // A reload of the group's documents chose the document (or none).
  | { type: 'documents-loaded'; documentId: string | null }
  | { type: 'smart-page-chosen'; page: SmartPageCandidate }
  // An import was saved or discarded: neither it nor its page stays selected.
  | { type: 'smart-cleared' }
  | { type: 'smart-session-cleared' }
  | { type: 'smart-page-cleared' }
  | { type: 'pages-loaded'; pages: DocumentPage[]; pageIndex: number }
  // No document's record is at hand.
  | { type: 'pages-cleared' }
  | { type: 'page-step'; delta: number }
  | { type: 'zoom-by'; delta: number }
  | { type: 'zoom-reset' }
  | { type: 'rotation-offset'; pageId: string; degrees: number };

const NO_PAGES = { pages: [] as DocumentPage[], rotationOffsets: {} };

function clampPage(index: number, count: number): number {
  return Math.min(Math.max(0, index), Math.max(0, count - 1));
}

export function selectionReducer(state: Selection, action: SelectionAction): Selection {
  switch (action.type) {
    case 'section-changed':
      return { ...state, groupId: null, smartSessionKey: null, documentId: null, smartPage: null, ...NO_PAGES };
    case 'group-chosen':
      return { ...state, groupId: action.groupId, smartSessionKey: null, documentId: null, smartPage: null, ...NO_PAGES };
    case 'group-loaded':
      return action.groupId === null
        ? { ...state, groupId: null, documentId: null, ...NO_PAGES }
        : { ...state, groupId: action.groupId };
    case 'group-found':
      return { ...state, groupId: action.groupId, smartSessionKey: null, smartPage: null };
    case 'smart-session-chosen':
      // Choosing the import already shown (a resumed run does) draws nothing again.
      if (
        state.smartSessionKey === `smart:${action.batchId}` &&
        state.groupId === null &&
        state.documentId === null &&
        state.smartPage === null &&
        state.pages.length === 0 &&
        Object.keys(state.rotationOffsets).length === 0
      )
        return state;
      return {
        ...state,
        smartSessionKey: `smart:${action.batchId}`,
        groupId: null,
        documentId: null,
        smartPage: null,
        ...NO_PAGES,
      };
    case 'document-chosen':
      return { ...state, documentId: action.documentId, smartPage: null };
    case 'documents-loaded':
      return { ...state, documentId: action.documentId };
    case 'smart-page-chosen':
      return { ...state, documentId: null, smartPage: action.page, ...NO_PAGES, currentPage: 0, zoom: 1 };
    case 'smart-cleared':
      return { ...state, smartSessionKey: null, smartPage: null };
    case 'smart-session-cleared':
      return { ...state, smartSessionKey: null };
    case 'smart-page-cleared':
      return { ...state, smartPage: null };
    case 'pages-loaded':
      return {
        ...state,
        pages: action.pages,
        rotationOffsets: {},
        currentPage: clampPage(action.pageIndex, action.pages.length),
        zoom: 1,
      };
    case 'pages-cleared':
      return state.pages.length === 0 ? state : { ...state, ...NO_PAGES };
    case 'page-step': {
      const count = state.smartPage ? 1 : state.pages.length;
      return { ...state, currentPage: clampPage(state.currentPage + action.delta, count) };
    }
    case 'zoom-by':
      return { ...state, zoom: Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, state.zoom + action.delta)) };
    case 'zoom-reset':
      return { ...state, zoom: 1 };
    case 'rotation-offset':
      return { ...state, rotationOffsets: { ...state.rotationOffsets, [action.pageId]: action.degrees } };
  }
}
