// The icons a card of the document list repeats, drawn as masked boxes (see maskIcon).
import * as calendarDays from 'lucide-react/icons/calendar-days';
import * as check from 'lucide-react/icons/check';
import * as ellipsisVertical from 'lucide-react/icons/ellipsis-vertical';
import * as eye from 'lucide-react/icons/eye';
import * as factory from 'lucide-react/icons/factory';
import * as fileSearch from 'lucide-react/icons/file-search';
import * as gripVertical from 'lucide-react/icons/grip-vertical';
import * as loaderCircle from 'lucide-react/icons/loader-circle';
import * as packageIcon from 'lucide-react/icons/package';
import * as pencil from 'lucide-react/icons/pencil';
import * as sparkles from 'lucide-react/icons/sparkles';
import { maskIcon, type IconData } from './maskIcon';

// Each icon module of the set exports its shapes beside its component.
const shapes = (module: unknown) => (module as { __iconData: IconData }).__iconData;

export const CalendarDaysIcon = maskIcon(shapes(calendarDays));
export const CheckIcon = maskIcon(shapes(check));
export const EllipsisVerticalIcon = maskIcon(shapes(ellipsisVertical));
export const EyeIcon = maskIcon(shapes(eye));
export const FactoryIcon = maskIcon(shapes(factory));
export const FileSearchIcon = maskIcon(shapes(fileSearch));
export const GripVerticalIcon = maskIcon(shapes(gripVertical));
// A spinner that turns in its picture at the pace of the stylesheet's `.is-spinning`.
export const SpinningLoaderIcon = maskIcon(shapes(loaderCircle), { spin: 0.9 });
export const PackageIcon = maskIcon(shapes(packageIcon));
export const PencilIcon = maskIcon(shapes(pencil));
export const SparklesIcon = maskIcon(shapes(sparkles));
