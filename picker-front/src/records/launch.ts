// Records that the native side hands the picker and takes back.

export interface CellRef {
  sheet: string;
  cell: string;
}

export interface SelectedItem {
  id: string;
  volume: number;
}

export interface CatalogTab {
  columns?: string[];
  items?: Record<string, unknown>[];
  selected?: SelectedItem[];
  cell?: CellRef;
}

export interface PeopleSlot {
  role: string;
  cell: CellRef;
  selected: SelectedItem[] | SelectedItem | null;
}

export interface PeopleContext {
  columns?: string[];
  items?: Record<string, unknown>[];
  slots?: PeopleSlot[];
  initialRole?: string;
}

export interface ActCells {
  actType?: string;
  number?: string;
  title?: string;
  axes?: string;
  marks?: string;
  dateStart?: string;
  dateEnd?: string;
  actDate?: string;
}

export interface LaunchContext {
  workTitle?: string;
  actType?: string;
  finalNumber?: string;
  actDate?: string;
  axes?: string;
  marks?: string;
  dateStart?: string;
  dateEnd?: string;
  initialType?: string;
  actSheet?: string;
  actCells?: ActCells;
  tabs?: Record<string, CatalogTab>;
  people?: PeopleContext | null;
}

export interface SaveCell {
  sheet: string;
  cell: string;
  text: string;
}

// The cells a save writes: one per kind present, and the people's slots.
export interface SaveDataArgs {
  materials?: SaveCell;
  schemas?: SaveCell;
  protocols?: SaveCell;
  rd?: SaveCell;
  ntd?: SaveCell;
  people?: { slots: Record<string, SaveCell> };
}

export interface FileEntry {
  name: string;
  path: string;
  ext?: string;
  is_image?: boolean;
}
