import { SmartBatchCard, type SmartBatchCardProps } from './SmartBatchCard';
import { cardProgress, useSmartBusy, useSmartProgress, useSmartSession, type SmartStore } from '../store';

export type LiveSmartBatchCardProps = Omit<SmartBatchCardProps, 'result' | 'progress' | 'busyAction'> & {
  store: SmartStore;
  sessionId: string;
};

// An import's card drawn from the store: a progress event draws it again, and only it.
export function LiveSmartBatchCard({ store, sessionId, ...props }: LiveSmartBatchCardProps) {
  const session = useSmartSession(store, sessionId);
  const last = useSmartProgress(store);
  const busyAction = useSmartBusy(store);
  if (!session) return null;
  return (
    <SmartBatchCard
      {...props}
      result={session}
      busyAction={busyAction}
      progress={cardProgress(session, last)}
      requestFrame={store.requestCardWork}
    />
  );
}
