import { describe, expect, it } from 'vitest';
import type { SmartBatchComposition } from '../../records/smart';
import { runToEnd, type RunCommands, type RunPlan } from './run';

const composition = (id: string): SmartBatchComposition => ({
  batch_id: id,
  section_id: '3_Материалы',
  supplies: [],
  documents: [],
  candidates: [],
  confirmed_group_ids: [],
  confirmed_document_ids: [],
});

const composing = { current: 0, total: 1, status: 'Сборка документов…' };
const filing = { current: 1, total: 1, status: 'Добавление в поставку…' };

// Runs one import with commands that answer as told, and writes down every step in its order.
async function run(plan: Partial<RunPlan>, paused = false, refuse: string | null = null) {
  const steps: string[] = [];
  const step = (name: string) => {
    steps.push(name);
    if (name === refuse) throw new Error('отказ');
  };
  const api: RunCommands = {
    recognizeSmartBatch: async (id) => (step(`recognize ${String(id)}`), { paused } as never),
    composeSmartBatch: async (id) => (step(`compose ${String(id)}`), composition(String(id))),
    confirmSmartBatchIntoGroup: async (id, group) => (step(`file ${String(id)} into ${String(group)}`), composition(String(id))),
  };
  const full: RunPlan = { batchId: 'SB-1', targetGroupId: null, composing, filing: null, ...plan };
  const outcome = await runToEnd(api, full, {
    progress: (p) => steps.push(`progress ${p.status}`),
    paused: async () => void steps.push('paused'),
    filed: async (c) => void steps.push(`filed ${c.batch_id}`),
    composed: (c) => void steps.push(`composed ${c.batch_id}`),
  }).then(
    () => 'ended',
    (e: Error) => `refused: ${e.message}`,
  );
  return { steps, outcome };
}

describe('an import run to its end', () => {
  it.each<[string, Partial<RunPlan>, boolean, string | null, string[], string]>([
    [
      'composed for the user to look over',
      {},
      false,
      null,
      ['recognize SB-1', 'progress Сборка документов…', 'compose SB-1', 'composed SB-1'],
      'ended',
    ],
    [
      'filed into its supply, showing the filing',
      { targetGroupId: 'M-1', filing },
      false,
      null,
      ['recognize SB-1', 'progress Сборка документов…', 'compose SB-1', 'progress Добавление в поставку…', 'file SB-1 into M-1', 'filed SB-1'],
      'ended',
    ],
    [
      'filed into its supply without a filing progress',
      { targetGroupId: 'M-1' },
      false,
      null,
      ['recognize SB-1', 'progress Сборка документов…', 'compose SB-1', 'file SB-1 into M-1', 'filed SB-1'],
      'ended',
    ],
    ['paused: nothing composed', { targetGroupId: 'M-1' }, true, null, ['recognize SB-1', 'paused'], 'ended'],
    // A refused step ends the run where it is: no later command, no end reported.
    ['a refused recognition', {}, false, 'recognize SB-1', ['recognize SB-1'], 'refused: отказ'],
    [
      'a refused filing',
      { targetGroupId: 'M-1' },
      false,
      'file SB-1 into M-1',
      ['recognize SB-1', 'progress Сборка документов…', 'compose SB-1', 'file SB-1 into M-1'],
      'refused: отказ',
    ],
  ])('%s', async (_, plan, paused, refuse, steps, outcome) => {
    const result = await run(plan, paused, refuse);
    expect(result.steps).toEqual(steps);
    expect(result.outcome).toBe(outcome);
  });
});
