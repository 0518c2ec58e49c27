import { useEffect, useState, useSyncExternalStore } from 'react';
import { CircleAlert, CircleCheck, FolderOpen, FolderPlus, LoaderCircle } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { chooseFolder } from '../../platform/dialog';
import { subscribe } from '../../platform/events';
import { api } from '../../api';
import { errorText } from '../../platform/invoke';
import { buildState, claimAutoBuild, setProgress, startBuild, watchBuild } from './buildState';
import { folderOfPath, resultLine } from './collectorText';

export interface PdfCollectorProps {
  initialFolder?: string | null;
  initialDuplex?: boolean;
  output?: string | null;
  autoStart?: boolean;
}

export function PdfCollector({ initialFolder = null, initialDuplex = false, output = null, autoStart = false }: PdfCollectorProps) {
  const [folder, setFolder] = useState<string | null>(initialFolder);
  const [duplex, setDuplex] = useState(initialDuplex);
  const [dragOver, setDragOver] = useState(false);
  const [localError, setLocalError] = useState('');
  const build = useSyncExternalStore(watchBuild, buildState);
  // Outcomes of builds that ended before this view was shown are not its own.
  const [seenFrom] = useState(() => (buildState().busy ? buildState().build : buildState().build + 1));
  const [clearedAt, setClearedAt] = useState(0);

  const outcome = build.outcome && build.outcome.build >= seenFrom && build.outcome.build > clearedAt ? build.outcome : null;
  const result = outcome?.result ?? null;
  const error = localError || outcome?.error || '';

  // A running build's outcome still shows when it ends; earlier ones are cleared.
  const clearOutcome = () => {
    const now = buildState();
    setLocalError('');
    setClearedAt(now.busy ? now.build - 1 : now.build);
  };

  const run = (target: string | null, withDuplex: boolean) => {
    if (buildState().busy || !target) return;
    clearOutcome();
    startBuild({ folder: target, duplex: withDuplex, output });
  };

  useEffect(() => {
    const stopProgress = subscribe<unknown>('collect-progress', (ev) => setProgress(ev.payload));
    let stopDrops: (() => void) | null = null;
    let gone = false;
    import('../../platform/windowOps')
      .then(({ onFileDrop }) =>
        onFileDrop((ev) => {
          if (ev.type === 'enter' || ev.type === 'over') setDragOver(true);
          else if (ev.type === 'leave') setDragOver(false);
          else {
            setDragOver(false);
            if (ev.paths.length > 0) {
              setFolder(ev.paths[0]);
              clearOutcome();
            }
          }
        }),
      )
      .then(
        (stop) => {
          if (gone) stop();
          else stopDrops = stop;
        },
        () => {},
      );
    return () => {
      gone = true;
      stopProgress();
      stopDrops?.();
    };
  }, []);

  // At most one automatic build per page load, however often the view is shown again.
  useEffect(() => {
    if (autoStart && initialFolder && claimAutoBuild()) startBuild({ folder: initialFolder, duplex: initialDuplex, output });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pick = async () => {
    try {
      const chosen = await chooseFolder();
      if (chosen) {
        setFolder(chosen);
        clearOutcome();
      }
    } catch (e) {
      setLocalError(errorText(e));
    }
  };

  const { busy, progress } = build;
  const fraction = progress.total > 0 ? progress.done / progress.total : 0;

  return (
    <main className="collector">
      <div className={cx('collector__drop', dragOver && 'is-drag-over', folder !== null && 'is-filled')}>
        {busy ? (
          <div className="collector__busy">
            <LoaderCircle size={28} className="collector__spin" />
            <div className="collector__busy-title">Собираю PDF</div>
            <div className="collector__progress-track">
              <div className="collector__progress-bar" style={{ width: `${fraction * 100}%` }} />
            </div>
            <div className="collector__busy-count">
              {progress.done} / {progress.total}
            </div>
            <div className="collector__busy-file">{progress.current || 'Подготовка файлов'}</div>
          </div>
        ) : (
          <div className="collector__drop-inner">
            {folder !== null ? (
              <div className="collector__folder">
                <FolderOpen size={30} strokeWidth={1.5} />
                <div className="collector__folder-name" title={folder}>
                  {folder}
                </div>
                <div className="collector__folder-hint">Перетащите другую папку, чтобы заменить</div>
              </div>
            ) : (
              <div className="collector__placeholder">
                <FolderPlus size={34} strokeWidth={1.5} />
                <div className="collector__placeholder-title">Перетащите папку сюда</div>
                <div className="collector__placeholder-hint">или выберите папку кнопкой ниже</div>
              </div>
            )}
            <button type="button" className="collector__btn collector__btn--pick" onClick={() => void pick()}>
              Выбрать папку
            </button>
          </div>
        )}
      </div>
      <div className="collector__controls">
        <label className="collector__duplex">
          <input type="checkbox" checked={duplex} onChange={(e) => setDuplex(e.target.checked)} />
          Оптимизировать для двусторонней печати
        </label>
        <span className="collector__duplex-hint">
          Если в отдельном документе нечётное число страниц, после него будет добавлена пустая страница.
        </span>
      </div>
      <div className="collector__actions">
        <button
          type="button"
          className="collector__btn collector__btn--primary"
          disabled={busy || folder === null}
          onClick={() => run(folder, duplex)}
        >
          {busy ? '...' : 'Собрать PDF'}
        </button>
      </div>
      {error !== '' && (
        <div className="collector__error">
          <CircleAlert size={16} />
          <span>{error}</span>
        </div>
      )}
      {result && (
        <div className="collector__result">
          <div className="collector__result-head">
            <CircleCheck size={16} className="collector__result-check" />
            <span className="collector__result-text">{resultLine(result.outputPath, result.pageCount)}</span>
          </div>
          <div className="collector__result-path" title={result.outputPath}>
            {result.outputPath}
          </div>
          <div className="collector__result-actions">
            <button type="button" className="collector__btn" onClick={() => void api.openPath(folderOfPath(result.outputPath)).catch(() => {})}>
              Открыть папку
            </button>
            <button type="button" className="collector__btn" onClick={() => void api.openPath(result.outputPath).catch(() => {})}>
              Открыть PDF
            </button>
          </div>
        </div>
      )}
    </main>
  );
}
