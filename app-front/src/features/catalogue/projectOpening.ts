import type { Api } from '../../api';
import type { Section } from './api/records';

// Opening the project folder that holds the program: its root once the project is open, then its
// sections. Each step is its own promise so a refusal of the sections still shows the root.
export interface ProjectOpening {
  root: Promise<string>;
  sections: Promise<Section[]>;
}

function open(api: Api): ProjectOpening {
  const root = api.getAppDir().then((folder) => api.initProject(folder));
  const sections = root.then(() => api.listSections());
  // Whoever takes the opening sees the failures; an opening nobody took leaves no stray rejection.
  root.catch(() => {});
  sections.catch(() => {});
  return { root, sections };
}

let early: ProjectOpening | null = null;

// Called as the bundle starts, before the first render: the native side opens the project while
// the page draws its first frame, instead of after it.
export function startProjectOpening(api: Api): void {
  early = open(api);
}

// The opening started early, once; every later call (trying again, another mount) opens anew.
export function takeProjectOpening(api: Api): ProjectOpening {
  const opening = early ?? open(api);
  early = null;
  return opening;
}
