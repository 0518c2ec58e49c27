import { useEffect, useRef, useState } from 'react';
import { ActPicker } from '../features/picker/components/ActPicker';
import { ActProgressPanel } from '../features/progress/ActProgressPanel';
import { CollectorTabs } from '../features/collector/CollectorTabs';
import { api } from '../api';

type View = 'act' | 'collector' | 'picker';

// Asks the launch mode once and shows the one view of that mode for the life of the page.
export function AppRoot() {
  const [view, setView] = useState<View | null>(null);
  const asked = useRef<Promise<unknown> | null>(null);

  useEffect(() => {
    let alive = true;
    asked.current ??= api.getAppMode();
    asked.current.then(
      (mode) => alive && setView(mode === 'act' ? 'act' : mode === 'collector' ? 'collector' : 'picker'),
      () => alive && setView('picker'),
    );
    return () => {
      alive = false;
    };
  }, []);

  if (view === 'act') return <ActProgressPanel />;
  if (view === 'collector') return <CollectorTabs />;
  if (view === 'picker') return <ActPicker />;
  return (
    <div className="picker picker--boot">
      <div className="picker__empty">Загрузка...</div>
    </div>
  );
}
