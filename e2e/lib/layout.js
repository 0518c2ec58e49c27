// A layout check of what the window shows now, for any state of either program: every visible
// control lies inside the window and inside its column, no control's text is cut without an
// ellipsis, no empty field's placeholder is cut without one, no text of a toolbar is squeezed to
// nothing, and no two controls overlap.
//
// What counts as visible: a control with a box, not hidden, not behind an open modal (marked
// aria-hidden or inert), not under a panel that floats over the page (its centre inside one that
// does not hold it), and not scrolled wholly out of a list that scrolls. A control a list cuts at
// its edge is reachable by scrolling, so only the column's sides are checked for it. Controls on
// different floating layers do not overlap: one lies over the other by design.
import { inPage } from './app.js';

export const CONTROLS = 'button, input, select, textarea, a[href], [role="button"]';

// options:
//   columns:  what a control must stay inside (the nearest one that holds it)
//   toolbars: the rows whose visible texts must have a width
//   layers:   panels that float over the page (a drawer, a popover, a dialog)
//   ignore:   controls left out (a selector)
export async function layoutViolations(driver, options = {}) {
  const {
    columns = '.wf-col, .wf-sidebar, .wf-header, [role="dialog"], [role="alertdialog"], .wf-error',
    toolbars = '.wf-preview-tools, .wf-header',
    layers = '.wf-col--overlay, [role="dialog"], [role="alertdialog"], [role="menu"], [data-radix-popper-content-wrapper]',
    ignore = '',
  } = options;
  return inPage(
    driver,
    `const [controlsCss, columnsCss, toolbarsCss, layersCss, ignoreCss] = args;
    const W = window.innerWidth;
    const H = window.innerHeight;
    const out = [];
    const name = (el) => {
      const label = el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') ||
        (el.textContent || '').trim().slice(0, 40) || el.getAttribute('name') || '';
      return el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).join('.') : '') +
        (label ? ' «' + label + '»' : '');
    };
    const box = (r) => [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)].join(',');
    const shown = (el) => {
      if (el.closest('[aria-hidden="true"], [inert]')) return false;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) return false;
      const r = el.getBoundingClientRect();
      return r.width >= 2 && r.height >= 2;
    };
    // The part of a box its clipping ancestors leave, and whether one of them scrolls vertically.
    const clipped = (el) => {
      let r = el.getBoundingClientRect();
      let left = r.left, top = r.top, right = r.right, bottom = r.bottom;
      let scrollsY = false;
      for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        left = Math.max(left, c.left); right = Math.min(right, c.right);
        top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom);
        if ((s.overflowY === 'auto' || s.overflowY === 'scroll') && a.scrollHeight > a.clientHeight) scrollsY = true;
      }
      return { left, top, right, bottom, scrollsY, empty: right - left < 1 || bottom - top < 1 };
    };

    const layers = [...document.querySelectorAll(layersCss)].filter(shown).map((el) => ({ el, r: el.getBoundingClientRect() }));
    const underLayer = (el, c) => {
      const x = (c.left + c.right) / 2, y = (c.top + c.bottom) / 2;
      return layers.some(({ el: layer, r }) => !layer.contains(el) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom);
    };
    const controls = [...document.querySelectorAll(controlsCss)]
      .filter((el) => !(ignoreCss && el.matches(ignoreCss)))
      .filter(shown)
      .map((el) => ({ el, r: el.getBoundingClientRect(), c: clipped(el), layer: el.closest(layersCss) }))
      .filter(({ c }) => !c.empty || !c.scrollsY)
      .filter(({ el, c }) => !underLayer(el, c));

    for (const { el, r, c } of controls) {
      const what = name(el);
      // In the window: sideways always; up and down unless a list scrolls it there.
      if (r.left < -0.5 || r.right > W + 0.5 || (!c.scrollsY && (r.top < -0.5 || r.bottom > H + 0.5)))
        out.push({ kind: 'outside-window', what, box: box(r), window: W + 'x' + H });
      const column = el.parentElement && el.parentElement.closest(columnsCss);
      if (column) {
        const k = column.getBoundingClientRect();
        if (r.left < k.left - 0.5 || r.right > k.right + 0.5 || (!c.scrollsY && (r.top < k.top - 0.5 || r.bottom > k.bottom + 0.5)))
          out.push({ kind: 'outside-column', what, box: box(r), column: name(column).slice(0, 60) + ' ' + box(k) });
      }
      // A field's text scrolls inside it by design; any other control shows its text whole or
      // with an ellipsis.
      if (!el.matches('input, textarea, select')) {
        for (const t of [el, ...el.querySelectorAll('*')]) {
          if (!shown(t) || !(t.textContent || '').trim()) continue;
          if (t.scrollWidth > t.clientWidth + 1 && t.clientWidth > 0 && getComputedStyle(t).textOverflow !== 'ellipsis'
              && getComputedStyle(t).overflowX !== 'visible')
            out.push({ kind: 'text-cut', what: name(t), scrollWidth: t.scrollWidth, clientWidth: t.clientWidth });
        }
      }
    }

    // The placeholder of an empty one-line field: whole, or cut with an ellipsis (the engine draws it
    // with the field's own text-overflow while the field is not focused).
    const measure = document.createElement('canvas').getContext('2d');
    for (const { el } of controls) {
      if (!el.matches('input') || el.value !== '' || !el.placeholder || el === document.activeElement) continue;
      const s = getComputedStyle(el);
      measure.font = s.font;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const width = measure.measureText(el.placeholder).width;
      if (width > room + 1 && s.textOverflow !== 'ellipsis')
        out.push({ kind: 'placeholder-cut', what: name(el), width: Math.round(width), room: Math.round(room) });
    }

    // Texts of the toolbars that take no room.
    for (const bar of document.querySelectorAll(toolbarsCss)) {
      if (!shown(bar)) continue;
      for (const t of bar.querySelectorAll('*')) {
        const own = [...t.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
        if (!own || t.closest('[aria-hidden="true"]') || getComputedStyle(t).display === 'none') continue;
        const r = t.getBoundingClientRect();
        if (r.width < 1) out.push({ kind: 'text-zero-width', what: name(t), box: box(r) });
        else if (t.scrollWidth > t.clientWidth + 1 && t.clientWidth > 0 && getComputedStyle(t).textOverflow !== 'ellipsis'
                 && getComputedStyle(t).overflowX !== 'visible')
          out.push({ kind: 'text-cut', what: name(t), scrollWidth: t.scrollWidth, clientWidth: t.clientWidth });
      }
    }

    // Two controls on the same spot, one not inside the other, each showing there.
    const visible = controls.filter(({ c }) => !c.empty);
    for (let i = 0; i < visible.length; i++) {
      for (let j = i + 1; j < visible.length; j++) {
        const a = visible[i], b = visible[j];
        if (a.el.contains(b.el) || b.el.contains(a.el) || a.layer !== b.layer) continue;
        const w = Math.min(a.c.right, b.c.right) - Math.max(a.c.left, b.c.left);
        const h = Math.min(a.c.bottom, b.c.bottom) - Math.max(a.c.top, b.c.top);
        if (w > 1 && h > 1) out.push({ kind: 'overlap', what: name(a.el), other: name(b.el), box: box(a.r), otherBox: box(b.r) });
      }
    }
    return out;`,
    CONTROLS,
    columns,
    toolbars,
    layers,
    ignore,
  );
}
