// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { iconPicture, iconSizeClass, maskIcon, type IconData } from './maskIcon';
import { PackageIcon, SpinningLoaderIcon } from './maskIcons';

afterEach(cleanup);

// The declaration the page's sheets give `selector`, '' where none has a rule for it.
function ruleOf(selector: string): string {
  for (const sheet of [...document.styleSheets]) {
    for (const rule of [...sheet.cssRules]) {
      if (rule instanceof CSSStyleRule && rule.selectorText === selector) return rule.style.cssText;
    }
  }
  return '';
}

// The picture as the image decoder reads it: the root element, or a parser error's.
function parsed(picture: string): Element {
  return new DOMParser().parseFromString(picture, 'image/svg+xml').documentElement;
}
const attributes = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));

const data: IconData = {
  name: 'sample',
  node: [
    ['path', { d: 'M12 22V12', key: 'd0xqtd' }],
    ['rect', { x: 3, y: 4, width: 18, height: 18, rx: 2, key: 'r1' }],
    ['text', { 'aria-label': 'a "quoted" & <odd> value', key: 't' }],
  ],
};

describe('icons drawn through a mask', () => {
  it('pictures the shapes in the icon set’s frame and stroke, without the list keys', () => {
    const svg = parsed(iconPicture(data));
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('stroke-width')).toBe('1.75');
    expect([...svg.children].map((shape) => [shape.tagName, attributes(shape)])).toEqual([
      ['path', { d: 'M12 22V12' }],
      ['rect', { x: '3', y: '4', width: '18', height: '18', rx: '2' }],
      ['text', { 'aria-label': 'a "quoted" & <odd> value' }],
    ]);
  });

  it.each([
    [undefined, 'ui-mask-icon--16', '16px'],
    [14, 'ui-mask-icon--14', '14px'],
    [12.5, 'ui-mask-icon--12_5', '12.5px'],
  ])('is one hidden box of the set’s classes and a class of its size, %s px given', (size, sized, shown) => {
    const Icon = maskIcon(data);
    const { container } = render(<Icon size={size} className="wf-doc-thumb__icon" />);
    const box = container.firstElementChild as HTMLElement;
    expect(container.children).toHaveLength(1);
    expect(box.tagName).toBe('SPAN');
    expect([...box.classList].sort()).toEqual(
      ['lucide', 'lucide-sample', 'ui-mask-icon', 'ui-mask-icon__sample', sized, 'wf-doc-thumb__icon'].sort(),
    );
    expect(box.getAttribute('aria-hidden')).toBe('true');
    // Nothing of its own in its style: its picture and size come from the rules of its classes.
    expect(box.getAttribute('style')).toBeNull();
    expect(iconSizeClass(size ?? 16)).toBe(sized);
    expect(ruleOf(`.${sized}`)).toBe(`--ui-icon-size: ${shown};`);
    expect(ruleOf('.ui-mask-icon__sample')).toMatch(/^--ui-icon-mask: url\("?data:image\/svg\+xml,/);
    expect(ruleOf('.ui-mask-icon__sample')).toContain(encodeURIComponent(iconPicture(data)));
  });

  it('puts each picture and size in the sheet once, however many icons draw them', () => {
    render(
      <>
        <PackageIcon size={14} />
        <PackageIcon size={14} />
        <PackageIcon />
      </>,
    );
    const selectors = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((r) => (r as CSSStyleRule).selectorText));
    expect(selectors.filter((s) => s === '.ui-mask-icon__package')).toHaveLength(1);
    expect(selectors.filter((s) => s === '.ui-mask-icon--14')).toHaveLength(1);
  });

  it('turns a spinner inside its picture, about the centre of the set’s frame, forever', () => {
    const turning = parsed(iconPicture(data, 0.9));
    expect(turning.children).toHaveLength(1);
    const group = turning.children[0];
    expect(group.tagName).toBe('g');
    const [turn, ...shapes] = [...group.children];
    expect([turn.tagName, attributes(turn)]).toEqual([
      'animateTransform',
      { attributeName: 'transform', type: 'rotate', from: '0 12 12', to: '360 12 12', dur: '0.9s', repeatCount: 'indefinite' },
    ]);
    expect(shapes.map((shape) => shape.tagName)).toEqual(['path', 'rect', 'text']);
    expect(iconPicture(data)).not.toContain('animate');
    const { container } = render(<SpinningLoaderIcon size={12} />);
    const box = container.firstElementChild as HTMLElement;
    expect(box.tagName).toBe('SPAN');
    expect(box.classList.contains('ui-mask-icon__loader-circle--turning')).toBe(true);
    expect(decodeURIComponent(ruleOf('.ui-mask-icon__loader-circle--turning'))).toContain('type="rotate"');
  });

  it('takes the shapes of the set’s own icon', () => {
    const { container } = render(<PackageIcon />);
    expect(container.firstElementChild?.classList.contains('ui-mask-icon__package')).toBe(true);
    const mask = decodeURIComponent(ruleOf('.ui-mask-icon__package'));
    expect(mask).toContain('<polyline points="3.29 7 12 12 20.71 7"/>');
  });
});
