import type { ReactNode } from 'react';
import type { SmartProgress } from '../../../records/smart';
import { useSmartBusy, useSmartProgress, type SmartStore } from '../store';

// The run's last progress and what the imports are busy with, handed to a view that the workspace
// places (the import dialog), drawn again without the workspace.
export function SmartProgressView({
  store,
  children,
}: {
  store: SmartStore;
  children: (progress: SmartProgress | null, busyAction: string) => ReactNode;
}) {
  const progress = useSmartProgress(store);
  const busyAction = useSmartBusy(store);
  return children(progress, busyAction);
}
