import { useEffect, useState } from 'react';
import type { Api } from '../../../api';
import { SmartDocumentCard, type SmartDocumentCardProps } from './SmartDocumentCard';

// Whether this page has drawn the rows already.
let warmed = false;

// For tests: the page as freshly loaded.
export function resetRowWarmUp() {
  warmed = false;
}

const ROWS: Pick<SmartDocumentCardProps, 'status' | 'fields' | 'editable' | 'pages' | 'warnings'>[] = [
  { status: 'recognizing', fields: {}, editable: false, pages: [{ id: 'a' }], warnings: [] },
  {
    status: 'recognized',
    fields: { document_type: 'Паспорт качества', document_number: '1' },
    editable: true,
    pages: [{ id: 'a' }],
    warnings: [],
  },
  {
    status: 'recognized',
    fields: {
      document_type: 'Сертификат соответствия',
      document_number: 'РОСС RU.0001.11АБ22',
      document_date_from: '2024-01-15',
      document_date_to: '2027-01-14',
      material_name: 'Арматура А500С',
      manufacturer: 'ООО «Завод»',
      sheet_number: '1',
      revision_number: '0',
    },
    editable: true,
    pages: [{ id: 'a' }, { id: 'b' }],
    warnings: ['Проверьте дату'],
  },
];

const nothing = () => {};

// Rows of each kind a running import shows (read, being read, with and without values), drawn once
// per page unseen under the card and then dropped. The first such row a page draws costs several
// times a later one (its code, styles, fonts and icon pictures met for the first time): drawn while
// the progress events arrive it made the longest frame of a run; drawn when the card comes it
// costs the user nothing.
export function RowWarmUp({ api, isMaterials, isWorkingDocumentation }: { api: Api; isMaterials: boolean; isWorkingDocumentation: boolean }) {
  const [shown, setShown] = useState(() => !warmed);
  useEffect(() => {
    if (!shown) return;
    // Claimed by the first card; one that goes before it was painted leaves it to the next.
    warmed = true;
    let painted = false;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        painted = true;
        setShown(false);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      if (!painted) warmed = false;
    };
  }, [shown]);
  if (!shown) return null;
  return (
    <div className="wf-smart-warmup" aria-hidden="true" inert>
      {ROWS.map((row, i) => (
        <SmartDocumentCard
          key={i}
          {...row}
          api={api}
          index={i}
          thumb={{ path: '', isPdf: false, label: '' }}
          selected={false}
          docId={null}
          isMaterials={isMaterials}
          isWorkingDocumentation={isWorkingDocumentation}
          onSelectPage={nothing}
          onUpdateField={nothing}
        />
      ))}
    </div>
  );
}
