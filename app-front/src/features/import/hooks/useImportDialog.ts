import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { openDialog } from 'front-shared/shell';
import { errorLine } from '../../../lib/errorLine';
import { MATERIALS } from '../../../records/catalogue';
import { addEntries, groupBySection, makeEntries, type UploadEntry } from '../entries';
import type { WorkspaceStore } from '../../../store/workspace';

export interface ImportDialogContext {
  currentSectionId: string;
  workspace: WorkspaceStore;
  clearSmartProgress: () => void;
  ensureAuthToken: (actionWords?: string) => Promise<boolean>;
  startSmartImports: (bySection: { sectionId: string; paths: string[] }[]) => Promise<void>;
  // Whether a path names an existing file.
  pathIsFile: (path: string) => Promise<boolean>;
}

const FILTERS = [{ name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'tif', 'tiff'] }];

// The import dialog's state: it is open or not, the files collected so far and the section new
// files get. The list stays after a start until the dialog opens again.
export function useImportDialog(context: ImportDialogContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });
  const [importOpen, setImportOpen] = useState(false);
  const [uploadFiles, setUploadFiles] = useState<UploadEntry[]>([]);
  const filesRef = useRef<UploadEntry[]>([]);
  const setFiles = useCallback((fn: (list: UploadEntry[]) => UploadEntry[]) => {
    filesRef.current = fn(filesRef.current);
    setUploadFiles(filesRef.current);
  }, []);
  const [uploadSectionId, setUploadSectionId] = useState(MATERIALS);
  const sectionRef = useRef(MATERIALS);
  const openRef = useRef(false);

  const setOpen = useCallback((open: boolean) => {
    openRef.current = open;
    setImportOpen(open);
  }, []);

  const onOpenImport = useCallback(() => {
    setFiles(() => []);
    ctx.current.clearSmartProgress();
    sectionRef.current = ctx.current.currentSectionId || MATERIALS;
    setUploadSectionId(sectionRef.current);
    setOpen(true);
  }, [setFiles, setOpen]);

  const onSectionChange = useCallback((sectionId: string) => {
    sectionRef.current = sectionId;
    setUploadSectionId(sectionId);
  }, []);

  // Each added file is looked up at once, so a file that is gone is named in the list, not only
  // when the import fails on it; a failed look-up marks nothing.
  const addPaths = useCallback(
    (paths: readonly unknown[]) => {
      const before = new Set(filesRef.current.map((e) => e.path));
      setFiles((list) => addEntries(list, makeEntries(paths, sectionRef.current)));
      for (const entry of filesRef.current) {
        if (before.has(entry.path)) continue;
        ctx.current
          .pathIsFile(entry.path)
          .then((found) => {
            if (found === false)
              setFiles((list) => list.map((e) => (e.path === entry.path ? { ...e, missing: true } : e)));
          })
          .catch(() => {});
      }
    },
    [setFiles],
  );

  const onSelectFiles = useCallback(async () => {
    try {
      const chosen = await openDialog({ multiple: true, filters: FILTERS });
      if (chosen === null) return;
      addPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (e) {
      ctx.current.workspace.setErrorText(errorLine('Ошибка выбора файлов', e));
    }
  }, [addPaths]);

  const onChangeFileSection = useCallback(
    (path: string, sectionId: string) =>
      setFiles((list) => list.map((e) => (e.path === path ? { ...e, sectionId } : e))),
    [setFiles],
  );

  const onRemoveFile = useCallback(
    (path: string) => setFiles((list) => list.filter((e) => e.path !== path)),
    [setFiles],
  );

  const onRecognize = useCallback(async () => {
    const list = filesRef.current;
    if (list.length === 0 || list.some((e) => e.missing)) return;
    if (!(await ctx.current.ensureAuthToken('умного разбора'))) return;
    const groups = groupBySection(list);
    setOpen(false);
    await ctx.current.startSmartImports(groups);
  }, [setOpen]);

  return {
    importOpen,
    importOpenRef: openRef,
    setImportOpen: setOpen,
    uploadFiles,
    uploadSectionId,
    onOpenImport,
    onSectionChange,
    onSelectFiles,
    onChangeFileSection,
    onRemoveFile,
    onRecognize,
    addPaths,
  };
}
