// The workspace's record of one smart import; the smart-import views own the rest of its fields.
export interface SmartSession {
  id: string;
  batchId?: string | null;
  sectionId: string;
  targetGroupId?: string | null;
}

// One page of a smart import, as the preview shows it on its own.
export interface SmartPageCandidate {
  id: string;
  source_file_name: string;
  source_file_index: number;
  source_page_num: number;
  stored_path: string;
  is_pdf: boolean;
  file_size: number | null;
  recognition_json: string | null;
}


export type SmartBatchStatus = 'prepared' | 'recognizing' | 'recognized' | 'composed' | 'confirmed' | 'discarded';

export interface SmartBatch {
  id: string;
  section_id: string;
  status: SmartBatchStatus;
  source_summary: string | null;
  document_kind: string | null;
  document_kind_confidence: number | null;
  document_kind_reason_codes: string[];
  source_page_count: number | null;
  created_at: string;
  updated_at: string;
}

export interface SmartSupplyDraft {
  id: string;
  batch_id: string;
  document_draft_ids: string[];
  metadata_json: string | null;
  confidence: number | null;
  warnings: string[];
  sort_order: number;
}

export interface SmartDocumentDraft {
  id: string;
  batch_id: string;
  primary_page_candidate_id: string | null;
  page_candidate_ids: string[];
  metadata_json: string | null;
  confidence: number | null;
  warnings: string[];
  sort_order: number;
}

export interface SmartBatchComposition {
  batch_id: string;
  section_id: string;
  supplies: SmartSupplyDraft[];
  documents: SmartDocumentDraft[];
  candidates: SmartPageCandidate[];
  confirmed_group_ids: string[];
  confirmed_document_ids: string[];
}

export interface SmartBatchRecognitionResult {
  batch_id: string;
  paused: boolean;
  recognized_count: number;
  total: number;
}

