import type { Dispatch } from 'react';
import type { Api } from '../../../api';
import type { Selection, SelectionAction } from '../../../store/selection';
import { pageTurn } from '../rotation';

export interface PreviewRotationOptions {
  // A smart page's turn as the imports hold it after the last edit (its recognition's rotation).
  smartRotation: unknown;
  // Saves a smart page's new turn (null for upright); null while the imports do not show the page.
  turnSmartPage: ((degrees: number | null) => void) | null;
}

// The turn the preview shows, and the routine of its rotate button: a saved page's turn is kept
// in this view as an offset and stored on its row; a smart page's goes into its recognition.
export function usePreviewRotation(
  api: Api,
  selection: Selection,
  select: Dispatch<SelectionAction>,
  { smartRotation, turnSmartPage }: PreviewRotationOptions,
) {
  const previewPages = selection.smartPage ? [selection.smartPage] : selection.pages;
  // The turn is read from the row it is stored on, the first of the current page's file: read from
  // the current page, the other pages of a turned PDF showed and named it upright.
  const turn = pageTurn(previewPages, selection.currentPage);
  const rotationKey = turn.key;
  const baseRotation =
    typeof smartRotation === 'number' && Number.isFinite(smartRotation) ? smartRotation : turn.stored;
  const rotationOffset = rotationKey ? (selection.rotationOffsets[rotationKey] ?? 0) : 0;
  const rotation = (((baseRotation + rotationOffset) % 360) + 360) % 360;

  const onRotate = () => {
    if (!rotationKey) return;
    const offset = (rotationOffset + 90) % 360;
    if (selection.smartPage) {
      if (!turnSmartPage) return;
      const turned = (((baseRotation + 90) % 360) + 360) % 360;
      turnSmartPage(turned === 0 ? null : turned);
      select({ type: 'rotation-offset', pageId: rotationKey, degrees: 0 });
      return;
    }
    select({ type: 'rotation-offset', pageId: rotationKey, degrees: offset });
    if (selection.documentId) {
      api
        .setPageRotation(rotationKey, (baseRotation + offset) % 360)
        .catch((e: unknown) => console.warn('Не удалось сохранить поворот:', e));
    }
  };

  return { previewPages, rotation, onRotate };
}
