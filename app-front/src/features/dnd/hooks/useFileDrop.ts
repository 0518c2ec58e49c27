import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { onFileDrop, type FileDropEvent } from 'front-shared/shell';
import { clientPoint, dropTargetAt, type Box, type FileDropTarget } from '../geometry';

export interface FileDropContext {
  importOpen: () => boolean;
  groupSelectedId: string | null;
  currentSectionId: string;
  addToImport: (paths: string[]) => void;
  startSmartImport: (paths: string[], sectionId: string, targetGroupId: string | null) => Promise<void>;
}

const box = (el: Element | null): Box | null => (el ? el.getBoundingClientRect() : null);

function boxesNow() {
  return {
    sidebar: box(document.querySelector('.wf-sidebar')),
    column: box(document.querySelector('.wf-pane > .wf-col--supply')),
  };
}

// Files dragged in from the desktop: where they would land while they hover, and what a drop does.
export function useFileDrop(context: FileDropContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });
  const [fileDragging, setFileDragging] = useState(false);
  const [fileDropTarget, setTarget] = useState<FileDropTarget | null>(null);
  const lastTarget = useRef<FileDropTarget | null>(null);
  const setFileDropTarget = useCallback((t: FileDropTarget | null) => {
    lastTarget.current = t;
    setTarget(t);
  }, []);

  const handle = useCallback(
    (event: FileDropEvent) => {
      const c = ctx.current;
      if (event.type === 'leave') {
        setFileDragging(false);
        setFileDropTarget(null);
        return;
      }
      const point = clientPoint(event.position, window.devicePixelRatio || 1);
      if (event.type === 'enter' || event.type === 'over') {
        if (!point) return;
        setFileDragging(true);
        setFileDropTarget(c.importOpen() ? 'import-modal' : dropTargetAt(point, boxesNow(), !!c.groupSelectedId));
        return;
      }
      setFileDragging(false);
      const target = dropTargetAt(point, boxesNow(), !!c.groupSelectedId) ?? lastTarget.current;
      setFileDropTarget(null);
      const paths = event.paths ?? [];
      if (paths.length === 0) return;
      if (c.importOpen()) c.addToImport(paths);
      else if (target === 'existing-group' && c.groupSelectedId)
        void c.startSmartImport(paths, c.currentSectionId, c.groupSelectedId);
      else void c.startSmartImport(paths, c.currentSectionId, null);
    },
    [setFileDropTarget],
  );

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    onFileDrop(handle)
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, [handle]);

  return { fileDragging, fileDropTarget };
}
