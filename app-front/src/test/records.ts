import type { DocumentRecord, Group } from '../records/catalogue';

// Records as the commands send them, with only the fields a test cares about given.
export function doc(fields: Partial<DocumentRecord>): DocumentRecord {
  return {
    id: 'DOC-000001',
    group_id: null,
    doc_type: null,
    doc_number: null,
    doc_date_from: null,
    doc_date_to: null,
    manufacturer: null,
    material_name: null,
    organization: null,
    batch_number: null,
    gost_tu: null,
    sheet_number: null,
    revision_number: null,
    ocr_confidence: null,
    ocr_raw: null,
    status: 'new',
    page_count: 1,
    sort_order: 0,
    original_name: null,
    created_at: '2024-01-01 00:00:00',
    updated_at: '2024-01-01 00:00:00',
    ...fields,
  };
}

export function group(fields: Partial<Group>): Group {
  return {
    id: 'M-000001',
    section_id: '3_Материалы',
    name: 'Поставка',
    is_incoming: false,
    folder_path: null,
    supplier: null,
    note: null,
    material_category: null,
    material_subtype: null,
    organization: null,
    received_date: null,
    volume: null,
    unit: null,
    doc_count: 0,
    created_at: '2024-01-01 00:00:00',
    updated_at: '2024-01-01 00:00:00',
    ...fields,
  };
}
