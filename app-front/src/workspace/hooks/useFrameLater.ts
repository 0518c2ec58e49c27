import { useEffect, useState } from 'react';
import { nextFrame } from '../../lib/nextFrame';

// `value` as it was before `key` last changed, until the page's next frame; `value` itself
// otherwise. What reads it is drawn a frame after what follows `key` at once. `value` is compared
// by identity: a value made anew at every render is never held.
export function useFrameLater<T>(value: T, key: unknown): T {
  const [shown, setShown] = useState({ key, value });
  const waiting = shown.key !== key;
  if (!waiting && shown.value !== value) setShown({ key, value });
  useEffect(() => {
    if (!waiting) return;
    return nextFrame(() => setShown((s) => ({ key, value: s.value })));
  }, [waiting, key]);
  return waiting ? shown.value : value;
}
