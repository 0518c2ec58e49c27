import { useEffect, useRef } from 'react';

// While `guarded` holds, leaving the page makes the web view ask its own leave-page question.
export function useUnloadGuard(guarded: boolean) {
  const guard = useRef(guarded);
  useEffect(() => {
    guard.current = guarded;
  }, [guarded]);

  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (!guard.current) return;
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);
}
