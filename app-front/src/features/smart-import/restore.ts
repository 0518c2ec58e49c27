import type { Api } from '../../api';
import type { Section } from '../../records/catalogue';
import type { SmartBatch, SmartBatchComposition, SmartSession } from '../../records/smart';
import { candidateFromRow, recognisedCount, restoredProgress, type PageView } from './sessions';

export const BROKEN_BATCH = 'Разбор был прерван. Отмените пачку и запустите импорт заново.';

export type RestoreCommands = Pick<
  Api,
  'listSmartBatches' | 'getSmartBatchCandidates' | 'getSmartBatchComposition' | 'composeSmartBatch'
>;

const pagesOf = async (api: RestoreCommands, batchId: string): Promise<PageView[]> =>
  (await api.getSmartBatchCandidates(batchId)).map(candidateFromRow);

const usable = (c: SmartBatchComposition | null): c is SmartBatchComposition =>
  !!c && (c.documents.length > 0 || c.supplies.length > 0);

// The unfinished imports of the sections just opened (all of them when none are named), from the
// list of batches given when it was asked for already: a run cut short waits to be resumed, a
// recognised one is composed for the user to look over, and one that cannot be shown says so.
// Outside React, so the workspace can bring them back as a project opens, before the imports' own
// hook is there.
export async function restoredSessions(
  api: RestoreCommands,
  sections: readonly Section[],
  asked?: Promise<SmartBatch[]>,
): Promise<SmartSession[]> {
  const batches = await (asked ?? api.listSmartBatches()).catch(() => []);
  const ids = new Set(sections.map((s) => s.id));
  const restored: SmartSession[] = [];
  for (const batch of batches) {
    if (ids.size > 0 && !ids.has(batch.section_id)) continue;
    if (batch.status === 'confirmed' || batch.status === 'discarded') continue;
    const pages = await pagesOf(api, batch.id).catch((): PageView[] => []);
    const base = { id: batch.id, batchId: batch.id, sectionId: batch.section_id, candidates: pages, error: null };
    if (pages.length > 0 && (batch.status === 'prepared' || batch.status === 'recognizing')) {
      const { k, n } = recognisedCount(pages);
      restored.push({ ...base, composition: null, status: 'interrupted', progress: restoredProgress(k, n) });
      continue;
    }
    let composition = await api.getSmartBatchComposition(batch.id).catch(() => null);
    if (!usable(composition) && batch.status === 'recognized' && pages.some((p) => p.recognition)) {
      composition = await api.composeSmartBatch(batch.id).catch(() => null);
    }
    restored.push(
      usable(composition)
        ? { ...base, composition, progress: null, status: 'ready' }
        : { ...base, composition: null, progress: null, status: 'error', error: BROKEN_BATCH },
    );
  }
  return restored;
}
