import { pageWord } from '../../lib/words';

export function fileNameOfPath(path: string): string {
  const i = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return i < 0 ? path : path.slice(i + 1);
}

export function folderOfPath(path: string): string {
  const i = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return i <= 0 ? path : path.slice(0, i);
}

export function resultLine(outputPath: string, pageCount: number): string {
  return `Готово: ${fileNameOfPath(outputPath)} — ${pageCount} ${pageWord(pageCount)}`;
}
