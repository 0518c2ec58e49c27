// The layout of the real zt_picker window, measured in the page: every visible control lies inside
// the window and inside its column, a text cut short ends in an ellipsis, no toolbar text is 0 px
// wide, no two controls overlap and nothing scrolls sideways. Self-contained: it needs only a
// WebDriver session of the window (and the artefacts folder for its pictures).
import fs from 'node:fs';
import path from 'node:path';
import { artifacts, screenshot } from './app.js';

// Runs in the page; gives back the faults as lines of text, none when the layout is sound.
const measure = `
const done = arguments[arguments.length - 1];
const W = window.innerWidth;
const H = window.innerHeight;
const COLUMNS = '.picker__topbar, .picker__nav, .picker__left, .picker__buf, .picker__preview, .modal, ' +
  '.collector-tabs__bar, .collector, .progress-panel, .launch-required__card';
const CONTROLS = 'button, input, textarea, select, a[href], [role="button"], .picker__meta, .buf-item__handle, .thumb';
const TOOLBARS = '.picker__topbar, .preview-toolbar, .buf-head, .picker__db-head, .aside-meta, .collector-tabs__bar, .modal__head';
const OVERLAYS = '.modal-overlay, .picker__preview--overlay';
const faults = [];
const name = (el) => {
  const cls = typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\\s+/).join('.') : '';
  const label = (el.getAttribute('title') || el.getAttribute('aria-label') || el.textContent || el.value || '').trim().slice(0, 30);
  return el.tagName.toLowerCase() + cls + (label ? ' "' + label + '"' : '');
};
const box = (r) => '[' + [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v)).join(', ') + ']';
const shown = (el) => {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
  }
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};
// The nearest ancestor that scrolls: what it clips is scrolled out of view, not cut.
const scroller = (el, column) => {
  for (let e = el.parentElement; e && e !== column; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (/auto|scroll/.test(s.overflowY) || /auto|scroll/.test(s.overflowX)) return e;
  }
  return null;
};
const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
// Under an open dialog or the preview laid over the act column, what lies beneath is covered.
const modal = document.querySelector('.modal-overlay');
const covered = (el, r) => {
  // An open dialog covers the whole window: what lies outside it is not in view.
  if (modal && !modal.contains(el)) return true;
  const x = Math.min(W - 1, Math.max(0, r.left + r.width / 2));
  const y = Math.min(H - 1, Math.max(0, r.top + r.height / 2));
  if (x < r.left || x > r.right || y < r.top || y > r.bottom) return false;
  const hit = document.elementFromPoint(x, y);
  const layer = hit && hit.closest(OVERLAYS);
  return !!layer && !layer.contains(el);
};

const controls = [];
for (const el of document.querySelectorAll(CONTROLS)) {
  if (!shown(el)) continue;
  if (el.parentElement && el.parentElement.closest(CONTROLS) && !el.matches('.thumb, input, textarea')) continue;
  const r = el.getBoundingClientRect();
  if (covered(el, r)) continue;
  const column = el.closest(COLUMNS);
  const scroll = scroller(el, column);
  if (scroll && !meet(r, scroll.getBoundingClientRect())) continue;
  controls.push({ el, r, scroll });
  if (!inside(r, { left: 0, top: 0, right: W, bottom: H }) && !scroll) faults.push('outside the window: ' + name(el) + ' ' + box(r));
  if (!column) continue;
  const c = column.getBoundingClientRect();
  if (!inside(c, { left: 0, top: 0, right: W, bottom: H })) faults.push('column outside the window: ' + name(column) + ' ' + box(c));
  // In a list a control may be scrolled partly out of view at the top or bottom, never sideways.
  const sr = scroll && scroll.getBoundingClientRect();
  const seen = scroll ? { left: r.left, right: r.right, top: Math.max(r.top, sr.top), bottom: Math.min(r.bottom, sr.bottom) } : r;
  if (!inside(seen, c) || (scroll && (r.left < sr.left - 0.5 || r.right > sr.right + 0.5)))
    faults.push('outside its column ' + name(column) + ' ' + box(c) + ': ' + name(el) + ' ' + box(r));
}
for (let i = 0; i < controls.length; i++)
  for (let j = i + 1; j < controls.length; j++) {
    const a = controls[i];
    const b = controls[j];
    if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
    if (a.scroll !== b.scroll && (a.scroll || b.scroll)) {
      // a control in a list and one outside it: only what is in view of the list counts
      const s = (a.scroll || b.scroll).getBoundingClientRect();
      const inner = a.scroll ? a : b;
      if (!meet(inner.r, s)) continue;
    }
    if (meet(a.r, b.r)) faults.push('overlap: ' + name(a.el) + ' ' + box(a.r) + ' and ' + name(b.el) + ' ' + box(b.r));
  }

// Texts: one cut short must end in an ellipsis; a toolbar's text is never squeezed to nothing.
for (const el of document.querySelectorAll('body *')) {
  const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
  if (!own || !shown(el)) continue;
  const r = el.getBoundingClientRect();
  if (covered(el, r)) continue;
  const s = getComputedStyle(el);
  if (s.overflowX !== 'visible' && !/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1 && s.textOverflow !== 'ellipsis')
    faults.push('text cut without an ellipsis: ' + name(el) + ' ' + box(r));
}
for (const bar of document.querySelectorAll(TOOLBARS)) {
  if (!shown(bar)) continue;
  for (const el of bar.querySelectorAll('*')) {
    const text = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!text) continue;
    let hidden = false;
    for (let e = el; e && e !== bar; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || s.visibility === 'hidden') hidden = true;
    }
    if (!hidden && el.getBoundingClientRect().width < 1) faults.push('toolbar text 0 px wide: ' + name(el));
  }
}
// Nothing scrolls sideways.
for (const el of document.querySelectorAll('body *')) {
  const s = getComputedStyle(el);
  if (!/auto|scroll/.test(s.overflowX) || !shown(el)) continue;
  if (el.scrollWidth > el.clientWidth + 1) faults.push('scrolls sideways: ' + name(el) + ' ' + el.scrollWidth + ' px in ' + el.clientWidth);
}
if (document.documentElement.scrollWidth > W + 1) faults.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' px in ' + W);
done(faults);
`;

// Waits for two painted frames, so what is measured is what the window shows.
export async function settle(driver) {
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
}

// Resizes the window and waits until the page has taken the new size, or the window's minimum
// where the size asked for is below it (the picker's window is at least 1100 px wide); gives back
// the size taken.
export async function resizeTo(driver, width, height, min = { width: 0, height: 0 }) {
  // At the screen's top left corner, so client coordinates are screen coordinates for xdotool.
  await driver.manage().window().setRect({ x: 0, y: 0, width, height });
  const want = [Math.max(width, min.width), Math.max(height, min.height)];
  const end = Date.now() + 15000;
  for (;;) {
    const size = await driver.executeScript('return [window.innerWidth, window.innerHeight];');
    if (size[0] === want[0] && size[1] === want[1]) break;
    if (Date.now() > end) throw new Error(`the window did not take ${want.join('×')}: ${size.join('×')}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  await settle(driver);
  return want;
}

// The layout's faults in the window as it is now, each line naming the element and its box.
export async function layoutFaults(driver) {
  await settle(driver);
  return driver.executeAsyncScript(measure);
}

// A picture of the window into the artefacts folder: the page's own picture (the X screen is
// smaller than the largest size), or the X screen where WebKitWebDriver does not give that one in
// 10 s (in some windows it never returns).
export async function picture(driver, name) {
  await settle(driver);
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), 10000);
  });
  const page = await Promise.race([driver.takeScreenshot().catch(() => null), late]);
  clearTimeout(timer);
  if (page === null) return screenshot(name);
  fs.writeFileSync(file, Buffer.from(page, 'base64'));
  return file;
}
