import { vi } from 'vitest';
import { COMMANDS, type Api } from '../api';
import type { Section } from '../records/catalogue';
import { filePreviewOf, type PreviewAnswer } from '../pictures/filePreview';

export const SECTIONS: Section[] = [
  { id: '1_Схемы', name: 'Схемы', sort_order: 1 },
  { id: '2_Протоколы', name: 'Протоколы', sort_order: 2 },
  { id: '3_Материалы', name: 'Материалы', sort_order: 3 },
  { id: '4_Рабочая документация', name: 'Рабочая документация', sort_order: 4 },
];

type Impl = (...args: any[]) => unknown;

const DEFAULTS: Partial<Record<keyof Api, Impl>> = {
  getAppDir: () => '/home/engineer/Объект 7',
  initProject: (root: string) => root,
  listSections: () => SECTIONS,
  listGroups: () => [],
  listDocuments: () => [],
  getDocumentPages: () => [],
  searchDocuments: () => [],
  listSmartBatches: () => [],
  getSmartBatchCandidates: () => [],
  checkAppVersion: () => Promise.reject(new Error('offline')),
};

// A stand-in for the native side: every method is a spy answering from the given table, else a
// default, else null.
export function installFakeApi(impl: Partial<Record<keyof Api, Impl>> = {}) {
  const api: Record<string, ReturnType<typeof vi.fn>> = {};
  for (const name of Object.keys(COMMANDS) as (keyof Api)[]) {
    const body = impl[name] ?? DEFAULTS[name] ?? (() => null);
    api[name] = vi.fn(async (...args: unknown[]) => body(...args));
  }
  // The preview takes the file as read_file_preview answers it, as a window without its
  // extension does.
  const read = async (path: string) => ((await api.readFilePreview(path)) ?? '') as PreviewAnswer;
  api.previewFile = vi.fn(
    impl.previewFile ?? (async (path: string) => filePreviewOf(await read(path), () => read(path))),
  );
  window.api = api as unknown as Api;
  return api as Record<keyof Api, ReturnType<typeof vi.fn>>;
}

// A reply the test hands out when it chooses.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
