import type { Api } from '../../api';
import type { SmartBatch } from '../../records/smart';
import { MATERIALS, type DocumentRecord, type Group, type Section } from '../../records/catalogue';

// The section the workspace starts in: the materials when the project has them.
export function startSection(sections: Section[]): string {
  if (sections.some((s) => s.id === MATERIALS)) return MATERIALS;
  return sections[0]?.id ?? MATERIALS;
}

// What the workspace shows first, asked for together as soon as the sections are known, so the
// answers come in while the page is still drawing its first frame: the smart imports, every
// section's groups and the documents of the start section's first group.
export interface FirstView {
  smartBatches: Promise<SmartBatch[]>;
  groups: ReadonlyMap<string, Promise<Group[]>>;
  // The start section's first group and its documents; null when that section has no group.
  documents: Promise<{ groupId: string; list: Promise<DocumentRecord[]> } | null>;
}

// Opening the project folder that holds the program: its root once the project is open, then its
// sections, then the first view. Each step is its own promise so a refusal of the sections still
// shows the root.
export interface ProjectOpening {
  root: Promise<string>;
  sections: Promise<Section[]>;
  firstView: Promise<FirstView>;
}

// Whoever takes an answer sees its failure; an answer nobody took leaves no stray rejection.
function quiet<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

function askFirstView(api: Api, sections: Section[]): FirstView {
  const groups = new Map(sections.map((s) => [s.id, quiet(api.listGroups(s.id))] as const));
  const startGroups = groups.get(startSection(sections));
  const documents = quiet(
    (startGroups ?? Promise.resolve([])).then((list) =>
      list[0] ? { groupId: list[0].id, list: quiet(api.listDocuments(list[0].id)) } : null,
    ),
  );
  return { smartBatches: quiet(api.listSmartBatches()), groups, documents };
}

function open(api: Api): ProjectOpening {
  const root = quiet(api.getAppDir().then((folder) => api.initProject(folder)));
  const sections = quiet(root.then(() => api.listSections()));
  const firstView = quiet(sections.then((list) => askFirstView(api, list)));
  return { root, sections, firstView };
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
