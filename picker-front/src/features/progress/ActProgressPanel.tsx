import { useEffect, useSyncExternalStore } from 'react';
import { cx } from 'front-shared/cx';
import { notePainted } from '../../platform/window';
import { actProgressState, startActEventLog, watchActProgress } from './actEvents';
import { barPercent } from './actProgress';

// The act window's whole content: no controls; the native side ends the program.
export function ActProgressPanel() {
  useEffect(() => startActEventLog(), []);
  const state = useSyncExternalStore(watchActProgress, actProgressState);
  const failed = state.error !== null;
  // Once a state is on screen (the frame after the one that drew it), the window is told: it is
  // shown only then, and the worker counts the end state's time from the painted "Готово".
  const done = state.done ? state.outputName : null;
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => notePainted(done === null ? {} : { done }));
    });
    return () => cancelAnimationFrame(frame);
  }, [state.message, done]);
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
