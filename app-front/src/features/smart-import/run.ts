import type { Api } from '../../api';
import type { SmartBatchComposition, SmartProgress } from '../../records/smart';

// One import's run from its recognition to its end, the same for a new import and a resumed one.
// The routine knows the commands and their order; what each end shows is the caller's.
export interface RunPlan {
  batchId: string;
  // The supply the import files into at once, or null for an import the user looks over first.
  targetGroupId: string | null;
  // The progress shown while the documents are composed, and while they are filed into the supply.
  composing: SmartProgress;
  filing: SmartProgress | null;
}

export interface RunEnds {
  progress: (progress: SmartProgress) => void;
  // The run answered that it was paused: the import waits to be resumed.
  paused: () => Promise<void>;
  // Composed and filed into the target supply.
  filed: (confirmed: SmartBatchComposition) => Promise<void>;
  // Composed, for the user to look over.
  composed: (composition: SmartBatchComposition) => void;
}

export type RunCommands = Pick<Api, 'recognizeSmartBatch' | 'composeSmartBatch' | 'confirmSmartBatchIntoGroup'>;

// A refused command ends the run by rejecting; the caller shows it and keeps the import.
export async function runToEnd(api: RunCommands, plan: RunPlan, ends: RunEnds): Promise<void> {
  const result = await api.recognizeSmartBatch(plan.batchId);
  if (result.paused) {
    await ends.paused();
    return;
  }
  ends.progress(plan.composing);
  const composition = await api.composeSmartBatch(plan.batchId);
  if (!plan.targetGroupId) {
    ends.composed(composition);
    return;
  }
  if (plan.filing) ends.progress(plan.filing);
  const confirmed = await api.confirmSmartBatchIntoGroup(plan.batchId, plan.targetGroupId);
  await ends.filed(confirmed);
}
