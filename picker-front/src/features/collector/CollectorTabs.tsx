import { useEffect, useRef, useState } from 'react';
import { cx } from 'front-shared/cx';
import { LaunchRequiredScreen } from '../../ui/LaunchRequiredScreen';
import { api, type CollectorConfig } from '../../api';
import { closeCurrentWindow } from '../../platform/window';
import { PdfCollector } from './PdfCollector';

const TABS = [
  { id: 'zentaro', label: 'Зентаро' },
  { id: 'collector', label: 'Сборщик PDF' },
] as const;
type TabId = (typeof TABS)[number]['id'];

const nonEmpty = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function CollectorTabs() {
  const [tab, setTab] = useState<TabId>('zentaro');
  const [config, setConfig] = useState<CollectorConfig | null>(null);
  const asked = useRef<Promise<CollectorConfig | null> | null>(null);

  useEffect(() => {
    let alive = true;
    asked.current ??= api.getCollectorConfig();
    asked.current.then(
      (answer) => {
        if (!alive) return;
        const c = answer ?? {};
        setConfig(c);
        if (nonEmpty(c.folder)) setTab('collector');
      },
      () => alive && setConfig({}),
    );
    return () => {
      alive = false;
    };
  }, []);

  const c = config ?? {};
  return (
    <main className="collector-tabs">
      <nav className="collector-tabs__bar" aria-label="Разделы">
        {TABS.map((t) => (
          <button key={t.id} type="button" className={cx('collector-tabs__tab', tab === t.id && 'is-active')} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </nav>
      <div className="collector-tabs__content">
        {tab === 'zentaro' ? (
          <LaunchRequiredScreen onClose={() => void closeCurrentWindow()} />
        ) : (
          <PdfCollector
            initialFolder={nonEmpty(c.folder)}
            initialDuplex={!!c.duplex}
            output={nonEmpty(c.output)}
            autoStart={nonEmpty(c.folder) !== null}
          />
        )}
      </div>
    </main>
  );
}
