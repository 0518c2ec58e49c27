// What the collector's build command takes and answers.

export interface BuildArgs {
  folder: string;
  duplex: boolean;
  output: string | null;
}

export interface CollectResult {
  outputPath: string;
  pageCount: number;
  fileCount?: number;
}
