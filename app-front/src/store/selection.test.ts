import { describe, expect, it } from 'vitest';
import type { DocumentPage } from '../records/catalogue';
import type { SmartPageCandidate } from '../records/smart';
import { selectionReducer, type Selection, type SelectionAction } from './selection';

const page = (n: number) => ({ id: `DOC-000001-p0${n}`, page_num: n }) as DocumentPage;
const smartPage = { id: 'SB-000001-pc0001' } as SmartPageCandidate;

const noPages = { pages: [], rotationOffsets: {} };

// A document of a group shown on its second page, zoomed.
const busy: Selection = {
  groupId: 'M-000001',
  smartSessionKey: 'smart:SB-000002',
  documentId: 'DOC-000001',
  smartPage,
  pages: [page(1), page(2)],
  currentPage: 1,
  zoom: 2,
  rotationOffsets: { 'DOC-000001-p01': 90 },
};

describe('selection', () => {
  const cases: [string, SelectionAction, Partial<Selection>][] = [
    ['another section clears every choice and the pages', { type: 'section-changed' },
      { groupId: null, smartSessionKey: null, documentId: null, smartPage: null, ...noPages }],
    ['a chosen group clears the rest', { type: 'group-chosen', groupId: 'M-000002' },
      { groupId: 'M-000002', smartSessionKey: null, documentId: null, smartPage: null, ...noPages }],
    ['a reload keeping a group changes only the group', { type: 'group-loaded', groupId: 'M-000003' },
      { groupId: 'M-000003' }],
    ['a reload without groups clears the document and the pages', { type: 'group-loaded', groupId: null },
      { groupId: null, documentId: null, ...noPages }],
    ['a search hit keeps the document until its group is read', { type: 'group-found', groupId: 'P-000001' },
      { groupId: 'P-000001', smartSessionKey: null, smartPage: null }],
    ['a smart session is keyed by its batch id', { type: 'smart-session-chosen', batchId: 'SB-000003' },
      { smartSessionKey: 'smart:SB-000003', groupId: null, documentId: null, smartPage: null, ...noPages }],
    ['a chosen document ends the smart page', { type: 'document-chosen', documentId: 'DOC-000002' },
      { documentId: 'DOC-000002', smartPage: null }],
    ['loaded documents choose the document', { type: 'documents-loaded', documentId: null }, { documentId: null }],
    ['a smart page is shown alone from its start', { type: 'smart-page-chosen', page: smartPage },
      { documentId: null, smartPage, ...noPages, currentPage: 0, zoom: 1 }],
    ['loaded pages go to the asked page at zoom 1', { type: 'pages-loaded', pages: [page(1), page(2), page(3)], pageIndex: 2 },
      { pages: [page(1), page(2), page(3)], rotationOffsets: {}, currentPage: 2, zoom: 1 }],
    ['a page beyond the last shows the last', { type: 'pages-loaded', pages: [page(1)], pageIndex: 5 },
      { pages: [page(1)], rotationOffsets: {}, currentPage: 0, zoom: 1 }],
    ['no pages give page 0', { type: 'pages-loaded', pages: [], pageIndex: 3 }, { ...noPages, currentPage: 0, zoom: 1 }],
    ['cleared pages keep the rest', { type: 'pages-cleared' }, noPages],
    ['with a smart page shown a step stays on it', { type: 'page-step', delta: 1 }, { currentPage: 0 }],
    ['zoom stops at 3', { type: 'zoom-by', delta: 1.5 }, { zoom: 3 }],
    ['zoom stops at 0.5', { type: 'zoom-by', delta: -1.75 }, { zoom: 0.5 }],
    ['zoom steps are not rounded', { type: 'zoom-by', delta: 0.25 }, { zoom: 2.25 }],
    ['fit width is zoom 1', { type: 'zoom-reset' }, { zoom: 1 }],
    ['a turn is kept by page id', { type: 'rotation-offset', pageId: 'DOC-000001-p02', degrees: 180 },
      { rotationOffsets: { 'DOC-000001-p01': 90, 'DOC-000001-p02': 180 } }],
  ];

  it.each(cases)('%s', (_name, action, changed) => {
    expect(selectionReducer(busy, action)).toEqual({ ...busy, ...changed });
  });

  it('choosing the smart session already shown keeps the same state', () => {
    const shown = selectionReducer(busy, { type: 'smart-session-chosen', batchId: 'SB-000003' });
    expect(selectionReducer(shown, { type: 'smart-session-chosen', batchId: 'SB-000003' })).toBe(shown);
    expect(selectionReducer(shown, { type: 'smart-session-chosen', batchId: 'SB-000004' })).not.toBe(shown);
  });
});
