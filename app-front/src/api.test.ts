import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { COMMANDS, createApi } from './api';

type Call = { name: string; args: Record<string, unknown> };

let calls: Call[];
let answer: (call: Call) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = () => Promise.resolve(null);
  (globalThis as unknown as { window: Window }).window = {
    __quobel: {
      invoke: (name: string, args?: Record<string, unknown>) => {
        // What the shell receives is JSON text.
        const call = { name, args: JSON.parse(JSON.stringify(args ?? {})) };
        calls.push(call);
        return answer(call);
      },
      listen: () => () => {},
    },
  } as unknown as Window;
});

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('window.api', () => {
  const cases: [string, unknown[], string, Record<string, unknown>][] = [
    ['initProject', ['/home/u/Проект'], 'init_project', { rootPath: '/home/u/Проект' }],
    ['listSections', [], 'list_sections', {}],
    ['getAppDir', [], 'get_app_dir', {}],
    ['moveSmartPages', ['SB-000001', ['SB-000001-pc0001'], null], 'move_smart_pages_to_document_draft',
      { batchId: 'SB-000001', candidateIds: ['SB-000001-pc0001'], targetDraftId: null }],
    ['moveSavedPage', ['DOC-000001', 2, null, 'M-000003'], 'move_saved_page',
      { sourceDocumentId: 'DOC-000001', pageNum: 2, targetDocumentId: null, targetGroupId: 'M-000003' }],
    ['createNewSupplyFromDocuments', [['DOC-000001'], '3_Материалы', 'Поставка', 'copy'], 'create_new_supply_from_documents',
      { documentIds: ['DOC-000001'], sectionId: '3_Материалы', name: 'Поставка', mode: 'copy' }],
    ['importFiles', ['1_Схемы', ['/a.pdf'], { mode: 'single' }], 'import_files',
      { sectionId: '1_Схемы', filePaths: ['/a.pdf'], intent: { mode: 'single' } }],
    ['setPageRotation', ['DOC-000001-p01', 270], 'set_page_rotation', { pageId: 'DOC-000001-p01', rotation: 270 }],
    ['removeSmartDocumentDraft', ['SB-000002', 'SB-000002-dd0001'], 'remove_smart_document_draft',
      { batchId: 'SB-000002', documentDraftId: 'SB-000002-dd0001' }],
    ['reorderDocumentsInGroup', ['M-000001', ['DOC-000002', 'DOC-000001']], 'reorder_documents_in_group',
      { groupId: 'M-000001', orderedDocumentIds: ['DOC-000002', 'DOC-000001'] }],
    ['saveSetting', ['theme', 'dark'], 'save_setting', { key: 'theme', value: 'dark' }],
  ];

  it.each(cases)('%s sends its command with its argument keys', async (method, args, command, sent) => {
    const api = createApi() as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    await api[method](...args);
    expect(calls).toEqual([{ name: command, args: sent }]);
  });

  it('names every command by its own name in snake case, except moveSmartPages', () => {
    const snake = (name: string) => name.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
    const renamed = Object.entries(COMMANDS).filter(([method, [command]]) => snake(method) !== command);
    expect(renamed.map(([method]) => method)).toEqual(['moveSmartPages']);
    const commands = Object.values(COMMANDS).map(([command]) => command);
    expect(new Set(commands).size).toBe(commands.length);
  });

  it('passes results and refusals through unchanged', async () => {
    const api = createApi();
    answer = ({ name }) =>
      name === 'get_app_dir' ? Promise.resolve('/opt/quobel') : Promise.reject(new Error('DB not initialized'));
    await expect(api.getAppDir()).resolves.toBe('/opt/quobel');
    const refused = await api.listGroups('3_Материалы').catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(Error);
    expect((refused as Error).message).toBe('DB not initialized');
  });
});
