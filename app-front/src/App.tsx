import { useEffect, useState } from 'react';

interface Section {
  id: string;
  name: string;
}

// Start-up until the workspace arrives: open the program's folder as the project and list its
// sections.
export function App() {
  const [projectRoot, setProjectRoot] = useState('');
  const [sections, setSections] = useState<Section[]>([]);
  const [errorText, setErrorText] = useState('');

  useEffect(() => {
    let cancelled = false;
    (async () => {
      try {
        const dir = await window.api.getAppDir<string>();
        const root = await window.api.initProject<string>(dir);
        const list = await window.api.listSections<Section[]>();
        if (cancelled) return;
        setProjectRoot(root);
        setSections(list);
      } catch (e) {
        if (!cancelled) setErrorText(`Ошибка открытия проекта: ${e instanceof Error ? e.message : String(e)}`);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  return (
    <main className="app-start" data-project-root={projectRoot}>
      <h1>Зентаро Скан</h1>
      {errorText && <p className="app-error-line">{errorText}</p>}
      {projectRoot && <p className="app-project">Проект: {projectRoot}</p>}
      <ul className="app-sections">
        {sections.map((s) => (
          <li key={s.id}>{s.name}</li>
        ))}
      </ul>
    </main>
  );
}
