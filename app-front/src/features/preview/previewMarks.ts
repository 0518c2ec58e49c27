// Marks of the steps of showing a file in the preview on the page's timeline (performance.mark),
// read by the workspace benchmark to tell where the time goes: the file asked for, its answer in,
// a PDF's bytes made, the PDF opened, its current page drawn. Each new file clears the last
// file's marks; a page without the Performance API skips them.
export type PreviewStep = 'asked' | 'answer' | 'bytes' | 'opened' | 'drawn';

const STEPS: PreviewStep[] = ['asked', 'answer', 'bytes', 'opened', 'drawn'];

const available = () => typeof performance !== 'undefined' && typeof performance.mark === 'function';

export function markPreview(step: PreviewStep): void {
  if (!available()) return;
  if (step === 'asked' && typeof performance.clearMarks === 'function') {
    for (const s of STEPS) performance.clearMarks(`quobel:preview-${s}`);
  }
  performance.mark(`quobel:preview-${step}`);
}
