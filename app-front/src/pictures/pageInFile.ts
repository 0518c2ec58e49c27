// The page of its file that a page shows, in the preview and on its card's thumbnail: the page's
// own number, or the file's last page when the number lies past the file's pages. A page cut out
// into a PDF of its own keeps its place in its document, so a later place there is page 1 of its
// one-page file.
export function pageInFile(wanted: number, pageCount: number): number {
  const n = Math.max(1, Math.floor(Number(wanted)) || 1);
  return pageCount > 0 ? Math.min(n, pageCount) : n;
}
