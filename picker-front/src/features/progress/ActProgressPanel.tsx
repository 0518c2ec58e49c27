import { useEffect, useSyncExternalStore } from 'react';
import { cx } from 'front-shared/cx';
import { actProgressState, startActEventLog, watchActProgress } from './actEvents';
import { barPercent } from './actProgress';

// The act window's whole content: no controls; the native side ends the program.
export function ActProgressPanel() {
  useEffect(() => startActEventLog(), []);
  const state = useSyncExternalStore(watchActProgress, actProgressState);
  const failed = state.error !== null;
  return (
    <div className={cx('progress-panel', failed && 'is-error', state.done && 'is-done')}>
      <div className="progress__icon">{failed ? '✕' : state.done ? '✓' : '⚙'}</div>
      <div className="progress__msg">{state.message}</div>
      <div className="progress__track">
        <div className="progress__bar" style={{ width: `${barPercent(state)}%` }} />
      </div>
      {failed && <div className="progress__hint">Завершение...</div>}
    </div>
  );
}
