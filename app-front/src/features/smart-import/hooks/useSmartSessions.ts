import { useCallback } from 'react';
import type { Section } from '../../catalogue/api/records';
import type { SmartSession } from '../api/records';

const NO_SESSIONS: readonly SmartSession[] = [];

// The smart imports of every section. None are started or restored yet: the smart-import flow
// fills both in.
export function useSmartSessions() {
  const restoreSmartBatches = useCallback(async (_sections: Section[]) => {}, []);
  return { smartSessions: NO_SESSIONS, restoreSmartBatches };
}
