import {
  Box,
  CalendarDays,
  ClipboardCheck,
  Layers,
  List,
  PencilRuler,
  ScrollText,
  Stamp,
  Users,
  type LucideIcon,
} from 'lucide-react';
import type { Kind, ViewMode } from '../model/kinds';

export const KIND_ICONS: Record<Kind, LucideIcon> = {
  materials: Box,
  schemas: PencilRuler,
  protocols: ClipboardCheck,
  rd: Stamp,
  ntd: ScrollText,
  people: Users,
};

export const VIEW_MODE_ICONS: Record<ViewMode, LucideIcon> = {
  byName: Layers,
  byDate: CalendarDays,
  list: List,
};
