import { useEffect, useState } from 'react';
import { COL1, COL3, readWidth, SIDEBAR, writeWidth } from '../widths';

// The three widths of the workspace, read from local storage at start and written back on change.
export function useWidths() {
  const [col1Width, setCol1Width] = useState(() => readWidth(COL1));
  const [col3Width, setCol3Width] = useState(() => readWidth(COL3));
  const [sidebarWidth, setSidebarWidth] = useState(() => readWidth(SIDEBAR));

  useEffect(() => writeWidth(COL3, col3Width), [col3Width]);
  useEffect(() => writeWidth(COL1, col1Width), [col1Width]);
  useEffect(() => writeWidth(SIDEBAR, sidebarWidth), [sidebarWidth]);

  return { col1Width, setCol1Width, col3Width, setCol3Width, sidebarWidth, setSidebarWidth };
}
