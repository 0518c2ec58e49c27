// The catalogue records as the commands send them.

export interface Section {
  id: string;
  name: string;
  sort_order: number;
}

export interface Group {
  id: string;
  section_id: string;
  name: string;
  is_incoming: boolean;
  folder_path: string | null;
  supplier: string | null;
  note: string | null;
  material_category: string | null;
  material_subtype: string | null;
  organization: string | null;
  received_date: string | null;
  volume: number | null;
  unit: string | null;
  doc_count: number;
  created_at: string;
  updated_at: string;
}

export interface DocumentRecord {
  id: string;
  group_id: string | null;
  doc_type: string | null;
  doc_number: string | null;
  doc_date_from: string | null;
  doc_date_to: string | null;
  manufacturer: string | null;
  material_name: string | null;
  organization: string | null;
  batch_number: string | null;
  gost_tu: string | null;
  sheet_number: string | null;
  revision_number: string | null;
  ocr_confidence: number | null;
  ocr_raw: string | null;
  status: string;
  page_count: number;
  sort_order: number;
  original_name: string | null;
  created_at: string;
  updated_at: string;
}

export interface DocumentPage {
  id: string;
  document_id: string;
  page_num: number;
  filename: string;
  stored_path: string;
  is_pdf: boolean;
  file_size: number | null;
  rotation: number | null;
  created_at: string;
}

export const MATERIALS = '3_Материалы';
export const WORKING_DOCUMENTATION = '4_Рабочая документация';
