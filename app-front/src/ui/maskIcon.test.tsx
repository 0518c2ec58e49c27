// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { iconPicture, maskIcon, type IconData } from './maskIcon';
import { PackageIcon, SpinningLoaderIcon } from './maskIcons';

afterEach(cleanup);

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
    const picture = iconPicture(data);
    expect(picture).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round">/);
    expect(picture).toContain('<path d="M12 22V12"/><rect x="3" y="4" width="18" height="18" rx="2"/>');
    expect(picture).toContain('aria-label="a &quot;quoted&quot; &amp; &lt;odd> value"');
    expect(picture).not.toContain('key=');
    expect(picture.endsWith('</svg>')).toBe(true);
  });

  it.each([
    [undefined, '16px'],
    [14, '14px'],
  ])('is one hidden box of the set’s classes, %s px given', (size, shown) => {
    const Icon = maskIcon(data);
    const { container } = render(<Icon size={size} className="wf-doc-thumb__icon" />);
    const box = container.firstElementChild as HTMLElement;
    expect(container.children).toHaveLength(1);
    expect(box.tagName).toBe('SPAN');
    expect(box.className).toBe('lucide lucide-sample ui-mask-icon wf-doc-thumb__icon');
    expect(box.getAttribute('aria-hidden')).toBe('true');
    expect(box.style.getPropertyValue('--ui-icon-size')).toBe(shown);
    expect(box.style.getPropertyValue('--ui-icon-mask')).toBe(`url("data:image/svg+xml,${encodeURIComponent(iconPicture(data))}")`);
  });

  it('turns a spinner inside its picture, about the centre of the set’s frame, forever', () => {
    const picture = iconPicture(data, 0.9);
    expect(picture).toContain(
      '<g><animateTransform attributeName="transform" type="rotate" from="0 12 12" to="360 12 12" dur="0.9s" repeatCount="indefinite"/><path d="M12 22V12"/>',
    );
    expect(picture.endsWith('</g></svg>')).toBe(true);
    expect(iconPicture(data)).not.toContain('animate');
    const { container } = render(<SpinningLoaderIcon size={12} />);
    const box = container.firstElementChild as HTMLElement;
    expect(box.tagName).toBe('SPAN');
    expect(decodeURIComponent(box.style.getPropertyValue('--ui-icon-mask'))).toContain('type="rotate"');
  });

  it('takes the shapes of the set’s own icon', () => {
    const { container } = render(<PackageIcon />);
    const mask = decodeURIComponent((container.firstElementChild as HTMLElement).style.getPropertyValue('--ui-icon-mask'));
    expect(mask).toContain('<polyline points="3.29 7 12 12 20.71 7"/>');
  });
});
