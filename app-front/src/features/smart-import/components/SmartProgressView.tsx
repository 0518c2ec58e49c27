import type { ReactNode } from 'react';
import type { SmartProgress } from '../api/records';
import { useSmartProgress, type SmartStore } from '../store';

// The run's last progress handed to a view that the workspace places (the import dialog), drawn
// again without the workspace.
export function SmartProgressView({
  store,
  children,
}: {
  store: SmartStore;
  children: (progress: SmartProgress | null) => ReactNode;
}) {
  return children(useSmartProgress(store));
}
