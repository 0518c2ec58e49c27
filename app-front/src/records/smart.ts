// A page's recognition as the service's reader gives it; `warnings` is required when it is saved.
export type Recognition = { warnings?: string[] } & Record<string, unknown>;

// The payload of a "smart-progress" event, or a progress the flow makes itself.
export interface SmartProgress {
  batch_id?: string;
  phase?: 'preflight' | 'recognizing' | 'waiting' | 'recognized';
  index?: number;
  current?: number;
  total?: number;
  status?: string;
  candidate?: Partial<Pick<PageView, 'id' | 'source_file_name' | 'source_file_index' | 'source_page_num' | 'stored_path' | 'is_pdf'>>;
  recognition?: Recognition;
}

export type SmartSessionStatus = 'running' | 'interrupted' | 'ready' | 'error';

// The workspace's record of one smart import.
export interface SmartSession {
  // The batch id once the batch exists; a temporary id before.
  id: string;
  batchId: string | null;
  sectionId: string;
  // The group the batch is saved into as soon as it is composed; such an import is not listed in
  // the sidebar.
  targetGroupId?: string | null;
  candidates: PageView[];
  composition: SmartBatchComposition | null;
  progress: SmartProgress | null;
  status: SmartSessionStatus;
  error: string | null;
  __pausing?: boolean;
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

export type PageStatus = 'pending' | 'recognizing' | 'recognized';

// One page of a smart import as the cards and the preview show it.
export interface PageView {
  id: string;
  source_file_name: string;
  source_file_index: number;
  source_page_num: number;
  stored_path: string;
  is_pdf: boolean;
  recognition: Recognition | null;
  status: PageStatus;
}
