import { useCallback, useEffect, useState, type Dispatch, type RefObject } from 'react';
import type { Api } from '../../../api';
import { Latest } from '../../../lib/latest';
import type { SelectionAction } from '../../../store/selection';
import type { DocumentPage, DocumentRecord } from '../../../records/catalogue';

// The pages of the selected document: loaded again whenever its record changes (another
// document, a reload, an edit), at the page index of the last explicit choice.
export function usePreviewPages(
  api: Api,
  selectedDocument: DocumentRecord | null,
  requestedPageIndex: RefObject<number>,
  select: Dispatch<SelectionAction>,
) {
  const [seq] = useState(() => new Latest());

  const loadDocumentPages = useCallback(
    async (documentId: string, pageIndex = 0) => {
      const ticket = seq.take();
      let pages: DocumentPage[];
      try {
        pages = await api.getDocumentPages(documentId);
      } catch {
        pages = [];
      }
      if (seq.isLatest(ticket)) select({ type: 'pages-loaded', pages, pageIndex });
    },
    [api, seq, select],
  );

  useEffect(() => {
    if (selectedDocument) {
      void loadDocumentPages(selectedDocument.id, requestedPageIndex.current);
    } else {
      seq.drop();
      select({ type: 'pages-cleared' });
    }
  }, [selectedDocument, loadDocumentPages, requestedPageIndex, seq, select]);

  return { loadDocumentPages };
}
