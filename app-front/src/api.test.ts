import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { COMMANDS, createApi } from './api';

type Call = { name: string; args: Record<string, unknown>; options?: unknown };

let calls: Call[];
let answer: (call: Call) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = () => Promise.resolve(null);
  (globalThis as unknown as { window: Window }).window = {
    __quobel: {
      invoke: (name: string, args?: Record<string, unknown>, options?: unknown) => {
        // What the shell receives is JSON text.
        const call: Call = { name, args: JSON.parse(JSON.stringify(args ?? {})) };
        if (options !== undefined) call.options = options;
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

describe('a file preview', () => {
  const bytes = (...values: number[]) => new Uint8Array(values);
  // "%PDF" and its Base64.
  const PDF_BYTES = [0x25, 0x50, 0x44, 0x46];
  const PDF_URL = 'data:application/pdf;base64,JVBERg==';

  it('asks for the file as bytes and takes both answers the window gives as one preview', async () => {
    const cases: [string, () => unknown, string][] = [
      ['the bytes handed over', () => ({ mime: 'application/pdf', bytes: bytes(...PDF_BYTES) }), 'application/pdf'],
      ["the command's data URL", () => PDF_URL, 'application/pdf'],
    ];
    for (const [what, reply, mime] of cases) {
      calls = [];
      answer = () => Promise.resolve(reply());
      const file = await createApi().previewFile('1_Схемы/скан.pdf');
      expect(calls, what).toEqual([{ name: 'read_file_preview', args: { path: '1_Схемы/скан.pdf' }, options: { file: true } }]);
      expect(file.mime, what).toBe(mime);
      expect([...(await file.bytes())], what).toEqual(PDF_BYTES);
    }
  });

  // pdf.js moves the bytes it is given to its worker: whoever asks next gets them read anew.
  it('hands its bytes over once and reads the file again for the next who asks', async () => {
    let n = 0;
    answer = () => Promise.resolve({ mime: 'application/pdf', bytes: bytes(...PDF_BYTES, ++n) });
    const file = await createApi().previewFile('скан.pdf');
    const first = await file.bytes();
    expect([...first]).toEqual([...PDF_BYTES, 1]);
    structuredClone(first.buffer, { transfer: [first.buffer] });
    expect([...(await file.bytes())]).toEqual([...PDF_BYTES, 2]);
    expect(calls).toHaveLength(2);
  });

  it('shows a picture of bytes from an address of its own, and a data URL as it is', async () => {
    answer = () => Promise.resolve({ mime: 'image/png', bytes: bytes(0x89, 0x50) });
    const file = await createApi().previewFile('скан.png');
    const handed = await file.picture();
    expect(handed.src.startsWith('blob:')).toBe(true);
    const blob = await (await fetch(handed.src)).arrayBuffer();
    expect([...new Uint8Array(blob)]).toEqual([0x89, 0x50]);
    handed.release();
    // Shown again (another card of the same file), it is read again rather than kept meanwhile.
    const again = await file.picture();
    expect([...new Uint8Array(await (await fetch(again.src)).arrayBuffer())]).toEqual([0x89, 0x50]);
    expect(calls).toHaveLength(2);
    again.release();
    calls = [];
    answer = () => Promise.resolve('data:image/png;base64,iVA=');
    const text = await (await createApi().previewFile('скан.png')).picture();
    expect(text.src).toBe('data:image/png;base64,iVA=');
  });
});
