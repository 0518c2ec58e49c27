// The desktop around the window under Xvfb: files dragged in from a file manager (a small GTK drag
// source) and pointer drags inside the window, both by xdotool. The window's page starts at the
// screen's top left corner, so client coordinates are screen coordinates.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { inPage, waitFor } from './app.js';

export const xdo = (...args) => assert.equal(spawnSync('xdotool', args.map(String)).status, 0, `xdotool ${args.join(' ')}`);

// Presses the left button and gives back its release, to be called in a `finally`: a drag that
// fails on its way must not leave the button held for the tests after it. Releasing twice is
// harmless, and a failing release does not hide the error that got there.
function pressButton() {
  xdo('mousedown', 1);
  let held = true;
  return {
    release() {
      held = false;
      xdo('mouseup', 1);
    },
    releaseIfHeld() {
      if (held) spawnSync('xdotool', ['mouseup', '1']);
      held = false;
    },
  };
}

// Pointer steps are spread over frames so the page sees every move.
const nextFrame = (driver) => inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => r()));');

// Records the window's file-drag events, so a drop is released only once the window has seen the
// pointer where it should land.
async function recordDrags(driver) {
  await inPage(driver, `
    if (!window.__e2eDrops) {
      window.__e2eDrops = [];
      for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
        window.__quobel.listen(name, (e) => window.__e2eDrops.push([e.event, e.payload]));
    }
    window.__e2eDrops.length = 0;`);
}

// Drags files from outside the window (the window must leave the screen's corner at 1290, 860
// free) and drops them at the client point (x, y).
export async function dropFiles(driver, files, x, y) {
  await recordDrags(driver);
  const source = spawn(process.env.QUOBEL_DRAG_SOURCE_BIN, ['1290', '860', ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  let button = null;
  try {
    await new Promise((resolve, reject) => {
      source.stdout.on('data', (d) => String(d).includes('ready') && resolve());
      source.once('exit', (code) => reject(new Error(`drag source exited with ${code}`)));
    });
    xdo('mousemove', 1340, 910);
    button = pressButton();
    const steps = [[1320, 890], [1200, 800], [(1200 + x) / 2, (800 + y) / 2], [x + 8, y + 8], [x, y]];
    for (const [sx, sy] of steps) {
      xdo('mousemove', Math.round(sx), Math.round(sy));
      await nextFrame(driver);
    }
    await waitFor(async () => {
      const got = await inPage(driver, 'return window.__e2eDrops;');
      return got.some(([name, p]) => name === 'drag-over' && Math.abs(p.position.x - x) <= 2 && Math.abs(p.position.y - y) <= 2);
    }, 'the dragged files over their drop point');
    button.release();
    await waitFor(async () => (await inPage(driver, 'return window.__e2eDrops;')).some(([name]) => name === 'drag-drop'), 'the drop');
  } finally {
    button?.releaseIfHeld();
    source.kill();
  }
}

// The centre of the first element that matches, in client coordinates.
export async function centreOf(driver, css) {
  const c = await inPage(driver, `const el = document.querySelector(arguments[0]);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);
  assert.ok(c, `no element ${css}`);
  return c;
}

// Presses at one point, moves in steps and releases at another, as a hand on the mouse would.
export async function pointerDrag(driver, from, to) {
  xdo('mousemove', from.x, from.y);
  await nextFrame(driver);
  const button = pressButton();
  try {
    await nextFrame(driver);
    const steps = 6;
    for (let i = 1; i <= steps; i++) {
      xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
      await nextFrame(driver);
    }
    button.release();
  } finally {
    button.releaseIfHeld();
  }
  await nextFrame(driver);
}

// The windows the program has open beside its main one that float over it unmanaged (a combo
// box's list, a menu), each as { id, type, box }; tooltips are left out. The web view draws a
// native suggestion list of a field as such a window, out of the page's reach.
export function floatingWindows() {
  const run = (...args) => spawnSync(args[0], args.slice(1), { encoding: 'utf8' }).stdout;
  const found = [];
  for (const line of run('xwininfo', '-root', '-children').split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+\s*$/);
    if (!m) continue;
    const info = run('xwininfo', '-id', m[1]);
    if (!/Map State: IsViewable/.test(info) || !/Override Redirect State: yes/.test(info)) continue;
    const type = (run('xprop', '-id', m[1], '_NET_WM_WINDOW_TYPE').match(/_NET_WM_WINDOW_TYPE_(\w+)/) || [])[1] || '';
    if (type === 'TOOLTIP') continue;
    found.push({ id: m[1], type, box: `${m[2]}x${m[3]}+${m[4]}+${m[5]}` });
  }
  return found;
}
