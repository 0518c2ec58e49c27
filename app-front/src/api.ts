// The command facade: every native call of the front end goes through `window.api`, which fixes
// each command's name and argument keys. Methods take their arguments positionally, add no
// logic, and return the shell's promise unchanged; only previewFile takes read_file_preview's two
// forms of answer (a file's bytes or its data URL) into one.
import type { UpdateCheckResult } from './records/account';
import type { DocumentPage, DocumentRecord, Group, Section } from './records/catalogue';
import type {
  SmartBatch,
  SmartBatchComposition,
  SmartBatchRecognitionResult,
  SmartPageCandidate,
} from './records/smart';
import { readPreviewFile, type FilePreview } from './pictures/filePreview';
import { invoke } from 'front-shared/shell';

// method name → [command name, argument keys in the order the method takes them]
export const COMMANDS = {
  initProject: ['init_project', ['rootPath']],
  pathIsDirectory: ['path_is_directory', ['path']],
  pathIsFile: ['path_is_file', ['path']],
  listSections: ['list_sections', []],
  listGroups: ['list_groups', ['sectionId']],
  createGroup: ['create_group', ['sectionId', 'name']],
  updateGroup: ['update_group', ['group']],
  createSupplyFromDocuments: ['create_supply_from_documents', ['documentIds', 'name']],
  moveDocumentsToSupply: ['move_documents_to_supply', ['documentIds', 'groupId']],
  moveSavedPage: ['move_saved_page', ['sourceDocumentId', 'pageNum', 'targetDocumentId', 'targetGroupId']],
  reorderDocumentsInGroup: ['reorder_documents_in_group', ['groupId', 'orderedDocumentIds']],
  copyDocumentsToSupply: ['copy_documents_to_supply', ['documentIds', 'targetGroupId']],
  duplicateGroup: ['duplicate_group', ['groupId']],
  createNewSupplyFromDocuments: ['create_new_supply_from_documents', ['documentIds', 'sectionId', 'name', 'mode']],
  splitDocumentsToSupplies: ['split_documents_to_supplies', ['documentIds']],
  mergeIncomingMaterialSupplies: ['merge_incoming_material_supplies', ['sourceGroupId', 'targetGroupId']],
  confirmIncomingSupply: ['confirm_incoming_supply', ['groupId']],
  listDocuments: ['list_documents', ['groupId']],
  listPendingDocuments: ['list_pending_documents', []],
  refreshDatabase: ['refresh_database', []],
  importFiles: ['import_files', ['sectionId', 'filePaths', 'intent']],
  recognizeDocument: ['recognize_document', ['docId']],
  verifyDocument: ['verify_document', ['docId']],
  updateDocumentFields: ['update_document_fields', ['doc']],
  deleteDocument: ['delete_document', ['docId']],
  deleteGroup: ['delete_group', ['groupId']],
  getDocumentPages: ['get_document_pages', ['docId']],
  readFilePreview: ['read_file_preview', ['path']],
  showInFolder: ['show_in_folder', ['path']],
  openDocumentFile: ['open_document_file', ['path']],
  searchDocuments: ['search_documents', ['query']],
  setPageRotation: ['set_page_rotation', ['pageId', 'rotation']],
  prepareSmartBatch: ['prepare_smart_batch', ['sectionId', 'filePaths']],
  getSmartBatch: ['get_smart_batch', ['batchId']],
  listSmartBatches: ['list_smart_batches', []],
  getSmartBatchComposition: ['get_smart_batch_composition', ['batchId']],
  getSmartBatchCandidates: ['get_smart_batch_candidates', ['batchId']],
  updateSmartCandidateRecognition: ['update_smart_candidate_recognition', ['candidateId', 'recognition']],
  updateSmartDocumentDraft: ['update_smart_document_draft', ['draftId', 'recognition']],
  recognizeSmartBatch: ['recognize_smart_batch', ['batchId']],
  composeSmartBatch: ['compose_smart_batch', ['batchId']],
  composeSmartBatchAsSingleSupply: ['compose_smart_batch_as_single_supply', ['batchId']],
  composeSmartBatchAsSeparateSupplies: ['compose_smart_batch_as_separate_supplies', ['batchId']],
  moveSmartPages: ['move_smart_pages_to_document_draft', ['batchId', 'candidateIds', 'targetDraftId']],
  confirmSmartBatch: ['confirm_smart_batch', ['batchId']],
  confirmSmartBatchIntoGroup: ['confirm_smart_batch_into_group', ['batchId', 'targetGroupId']],
  removeSmartDocumentDraft: ['remove_smart_document_draft', ['batchId', 'documentDraftId']],
  discardSmartBatch: ['discard_smart_batch', ['batchId']],
  pauseSmartBatch: ['pause_smart_batch', ['batchId']],
  setAuthToken: ['set_auth_token', ['token']],
  getAuthToken: ['get_auth_token', []],
  getAuthTokenExists: ['get_auth_token_exists', []],
  getBalance: ['get_balance', []],
  deleteAuthToken: ['delete_auth_token', []],
  getAppDir: ['get_app_dir', []],
  loadSettings: ['load_settings', []],
  checkAppVersion: ['check_app_version', []],
  saveSetting: ['save_setting', ['key', 'value']],
} as const satisfies Record<string, readonly [string, readonly string[]]>;

type Commands = typeof COMMANDS;
type Args<Keys extends readonly string[]> = { [I in keyof Keys]: unknown };

// What each command answers; a command missing here does not compile.
export interface CommandResults {
  initProject: string;
  pathIsDirectory: boolean;
  pathIsFile: boolean;
  listSections: Section[];
  listGroups: Group[];
  createGroup: Group;
  updateGroup: null;
  createSupplyFromDocuments: Group;
  moveDocumentsToSupply: null;
  moveSavedPage: DocumentRecord;
  reorderDocumentsInGroup: DocumentRecord[];
  copyDocumentsToSupply: DocumentRecord[];
  duplicateGroup: Group;
  createNewSupplyFromDocuments: Group;
  splitDocumentsToSupplies: Group[];
  mergeIncomingMaterialSupplies: Group;
  confirmIncomingSupply: Group;
  listDocuments: DocumentRecord[];
  listPendingDocuments: DocumentRecord[];
  refreshDatabase: null;
  importFiles: DocumentRecord[];
  recognizeDocument: DocumentRecord;
  verifyDocument: null;
  updateDocumentFields: null;
  deleteDocument: null;
  deleteGroup: null;
  getDocumentPages: DocumentPage[];
  // A data URL of the whole file.
  readFilePreview: string;
  showInFolder: null;
  openDocumentFile: null;
  searchDocuments: DocumentRecord[];
  setPageRotation: null;
  prepareSmartBatch: SmartBatch;
  getSmartBatch: SmartBatch | null;
  listSmartBatches: SmartBatch[];
  getSmartBatchComposition: SmartBatchComposition;
  getSmartBatchCandidates: SmartPageCandidate[];
  updateSmartCandidateRecognition: null;
  updateSmartDocumentDraft: null;
  recognizeSmartBatch: SmartBatchRecognitionResult;
  composeSmartBatch: SmartBatchComposition;
  composeSmartBatchAsSingleSupply: SmartBatchComposition;
  composeSmartBatchAsSeparateSupplies: SmartBatchComposition;
  moveSmartPages: SmartBatchComposition;
  confirmSmartBatch: SmartBatchComposition;
  confirmSmartBatchIntoGroup: SmartBatchComposition;
  removeSmartDocumentDraft: SmartBatchComposition;
  discardSmartBatch: null;
  pauseSmartBatch: null;
  setAuthToken: null;
  getAuthToken: string;
  getAuthTokenExists: boolean;
  // Scans left.
  getBalance: number;
  deleteAuthToken: null;
  getAppDir: string;
  loadSettings: Record<string, unknown>;
  checkAppVersion: UpdateCheckResult;
  // Always refused.
  saveSetting: never;
}

export type Api = {
  [M in keyof Commands]: (...args: Args<Commands[M][1]>) => Promise<CommandResults[M]>;
} & {
  // A file's preview as bytes or its data URL, whichever the window answers.
  previewFile: (path: string) => Promise<FilePreview>;
};

function method(command: string, keys: readonly string[]) {
  return (...values: unknown[]) => {
    const args: Record<string, unknown> = {};
    keys.forEach((key, i) => {
      args[key] = values[i];
    });
    return invoke(command, args);
  };
}

export function createApi(): Api {
  const api: Record<string, unknown> = {};
  for (const [name, [command, keys]] of Object.entries(COMMANDS)) api[name] = method(command, keys);
  api.previewFile = readPreviewFile;
  return Object.freeze(api) as Api;
}

declare global {
  interface Window {
    api: Api;
  }
}
