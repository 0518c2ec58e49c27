// The drag state that the sidebar, the document list and the ghost label share: kept on the window,
// so components in different parts of the page read it without passing it down.
interface DragWindow {
  __quobelDraggingDocId?: string;
  __quobelHoverSupplyId?: string;
  __quobelPageDragMoved?: boolean;
  __quobelDragPos?: { x: number; y: number } | null;
}

export const dragWindow = () => window as unknown as DragWindow;
