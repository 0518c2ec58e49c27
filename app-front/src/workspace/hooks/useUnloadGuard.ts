import { useEffect, useRef } from 'react';

// While `guarded` answers true, leaving the page makes the web view ask its own leave-page
// question. It is asked when the page is left, so it may read state held outside React.
export function useUnloadGuard(guarded: () => boolean) {
  const guard = useRef(guarded);
  useEffect(() => {
    guard.current = guarded;
  });

  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (!guard.current()) return;
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);
}
