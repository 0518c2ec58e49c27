import { cx } from 'front-shared/cx';

// An icon of the set as one element painted through a mask of its picture, for the icons that a
// long list repeats on every card: the page lays out and paints the inline SVG of an icon (its
// root and every stroke) far more slowly than one masked box, and a card carries about ten.
// It keeps the `lucide` classes, so the stylesheet sizes and colours it as the inline icon, and
// draws its strokes in the text colour.

type Attributes = Record<string, string | number>;
type Node = [string, Attributes];
export interface IconData {
  name: string;
  node: Node[];
}

// The icons' stroke, as the stylesheet gives every icon of the set.
const STROKE_WIDTH = 1.75;

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// `spin`: seconds per turn of a spinner. The picture turns itself (an animation inside the image),
// so the page only repaints the icon's box: a turning box (a transform animation) is laid out again
// at every step where the page is painted without a GPU, and beside a change elsewhere in the same
// frame that made the web view lay out and repaint the whole window.
export function iconPicture(data: IconData, spin?: number): string {
  let shapes = data.node
    .map(([tag, attributes]) => {
      const list = Object.entries(attributes)
        .filter(([name]) => name !== 'key')
        .map(([name, value]) => ` ${name}="${escape(String(value))}"`)
        .join('');
      return `<${tag}${list}/>`;
    })
    .join('');
  if (spin)
    shapes =
      `<g><animateTransform attributeName="transform" type="rotate" from="0 12 12" to="360 12 12" dur="${spin}s" ` +
      `repeatCount="indefinite"/>${shapes}</g>`;
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" ' +
    `stroke-width="${STROKE_WIDTH}" stroke-linecap="round" stroke-linejoin="round">${shapes}</svg>`
  );
}

export interface MaskIconProps {
  size?: number;
  className?: string;
  'aria-hidden'?: boolean | 'true' | 'false';
}

// The icons' pictures and sizes as rules of one sheet of their own, which the icons point at by
// class: given in each icon's own style, the page read the picture's address again for every icon
// and worked out each icon's style by itself, which made styling a card about twice as slow. A
// rule added once the page is drawn has the page style everything again, so each icon's picture
// and the sizes the views use go in as the icons are defined, before the first drawing.
let sheet: CSSStyleSheet | null = null;
const ruled = new Set<string>();

function rule(selector: string, declaration: string) {
  if (ruled.has(selector) || typeof document === 'undefined') return;
  ruled.add(selector);
  if (!sheet) {
    const element = document.createElement('style');
    element.dataset.maskIcons = '';
    document.head.append(element);
    sheet = element.sheet;
  }
  sheet?.insertRule(`${selector} { ${declaration} }`, sheet.cssRules.length);
}

export const iconSizeClass = (size: number) => `ui-mask-icon--${String(size).replace(/\W/g, '_')}`;

function sized(size: number): string {
  const name = iconSizeClass(size);
  rule(`.${name}`, `--ui-icon-size: ${size}px;`);
  return name;
}

const DEFAULT_SIZE = 16;
const SIZES_IN_USE = [12, 13, 14, DEFAULT_SIZE, 18, 20];

export function maskIcon(data: IconData, { spin }: { spin?: number } = {}) {
  // The class of this picture: an icon of the set may also be defined turning.
  const picture = `ui-mask-icon__${data.name}${spin ? '--turning' : ''}`;
  const mask = `url("data:image/svg+xml,${encodeURIComponent(iconPicture(data, spin))}")`;
  const pictured = () => rule(`.${picture}`, `--ui-icon-mask: ${mask};`);
  pictured();
  SIZES_IN_USE.forEach(sized);
  function MaskIcon({ size = DEFAULT_SIZE, className, ...rest }: MaskIconProps) {
    // Where the icon was defined before there was a page (a test's), at its first drawing.
    pictured();
    return (
      <span
        className={cx('lucide', `lucide-${data.name}`, 'ui-mask-icon', picture, sized(size), className)}
        aria-hidden={rest['aria-hidden'] ?? 'true'}
      />
    );
  }
  MaskIcon.displayName = `MaskIcon(${data.name})`;
  return MaskIcon;
}
