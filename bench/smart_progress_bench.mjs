// A smart batch of 300 pages recognised in the real quobel window against the zero-latency mock
// service: the longest task of the page while the progress events arrive (what a frame waits for),
// what that longest task held (the frames' script work in it, the events that came in it, and its
// steps in order: each delivery of events and each frame's script work) and the five longest, how
// long after the last event the card draws it (an event backlog shows here), the longest stretch
// of event deliveries with no other task between them and the longest script work of one frame;
// then the longest task while the composed drafts are drawn, the elements in the page once
// composed, and the web process's memory before and after the run, once settled, after the
// import is discarded, and after each of three further runs dropped on the sidebar and discarded
// (with the longest task while the events of each arrive).
// Each figure is printed against the same runs of a 30-page batch.
// Run by hand after scripts/build, from the repository (the e2e npm packages must be installed):
//   xvfb-run -a -s '-screen 0 1400x1000x24' dbus-run-session -- env QUOBEL_BIN=build/bin/quobel \
//     QUOBEL_DRIVER_BIN=build/bin/quobel-driver QUOBEL_MOCK_SERVICE_BIN=build/bin/quobel-mock-service \
//     QUOBEL_DRAG_SOURCE_BIN=build/bin/quobel-drag-source QUOBEL_DAMAGE_BIN=build/bin/bench_window_damage \
//     node bench/smart_progress_bench.mjs
// (SMART_BENCH_LAYOUT=1 in the env splits each frame's style and layout off, SMART_BENCH_PERF=<file>
// profiles the events; see below.)
// Without a GPU the window paints without compositing, as a user's would; note the machine's load
// (uptime) beside the figures. With QUOBEL_DAMAGE_BIN it also shows how much of the screen was
// drawn again while the events arrived: each update costs the page, the window and the X server
// in proportion to its area, so this figure, unlike the times, barely moves with the load.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { driverCall, inPage, startApp, tempDir, waitFor } from '../e2e/lib/app.js';
import { centreOf, dropFiles } from '../e2e/lib/desktop.js';
import { PNG, answers } from '../e2e/lib/everyday.js';
import { balance, mockEnv, recognised, startMock } from '../e2e/lib/mock.js';

// The web processes that the program started.
function webProcesses(rootPid) {
  const children = (pid) => {
    try {
      return fs
        .readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
        .split(' ')
        .filter(Boolean)
        .map(Number);
    } catch {
      return [];
    }
  };
  const found = [];
  const walk = (pid) => {
    for (const child of children(pid)) {
      try {
        if (fs.readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProces')) found.push(child);
      } catch {
        continue;
      }
      walk(child);
    }
  };
  walk(rootPid);
  return found;
}

// Resident memory of the web processes, in MiB.
function webProcessMiB(rootPid) {
  let total = 0;
  for (const pid of webProcesses(rootPid)) {
    try {
      const rss = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (rss) total += Number(rss[1]) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// CPU time that the main threads of the web processes have used, in ms: the page's own work (its
// scripts, style, layout and painting), which the machine's load does not stretch as it stretches
// the wall-clock figures.
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim() || 100);
function webMainThreadMs(rootPid) {
  let total = 0;
  for (const pid of webProcesses(rootPid)) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      total += (Number(fields[11]) + Number(fields[12])) * TICK_MS;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// What the X screen draws again, as the damage helper reports it: [time in ms since the epoch,
// x, y, width, height] each; started before and stopped after what it watches.
async function watchDamage() {
  if (!process.env.QUOBEL_DAMAGE_BIN) return null;
  const helper = spawn(process.env.QUOBEL_DAMAGE_BIN, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const rects = [];
  let text = '';
  let ready;
  const readyLine = new Promise((resolve, reject) => {
    ready = resolve;
    helper.once('error', reject).once('exit', () => reject(new Error('the damage helper stopped')));
  });
  helper.stdout.setEncoding('utf8').on('data', (chunk) => {
    text += chunk;
    const lines = text.split('\n');
    text = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready();
      else {
        const [time, ...rect] = line.split(' ').map(Number);
        rects.push([time * 1000, ...rect]);
      }
    }
  });
  await readyLine;
  return {
    stop: () => helper.kill(),
    // Updates from `from` to `to` (ms since the epoch): their count, their area in all and the
    // largest, in pixels.
    between: (from, to) => {
      const inside = rects.filter(([time]) => time >= from && time <= to);
      const areas = inside.map(([, , , width, height]) => width * height);
      return { updates: inside.length, area: areas.reduce((a, b) => a + b, 0), largest: Math.max(0, ...areas) };
    },
  };
}

async function run(pages) {
  const mock = await startMock();
  const dir = tempDir('smart-bench');
  const env = { ...mockEnv(mock, dir), QUOBEL_WAIT_MS_PER_SECOND: '0' };
  await mock.script('/api/balance', [], balance(1000000));
  await mock.script('/api/proxy', [], recognised({ page_role: 'title', document_type: 'паспорт качества', document_number: '1', warnings: [] }));
  const projectDir = tempDir('smart-bench-project');
  const files = [];
  for (let i = 0; i < pages; i++) {
    const file = path.join(dir, `скан ${String(i + 1).padStart(3, '0')}.png`);
    fs.writeFileSync(file, PNG);
    files.push(file);
  }
  answers(
    driverCall(
      projectDir,
      [
        { cmd: 'set_auth_token', args: { token: 'bench' } },
        { cmd: 'prepare_smart_batch', args: { sectionId: '3_Материалы', filePaths: files } },
      ],
      env,
    ),
  );
  // Profiling needs the web process's libraries mapped, which its sandbox hides: off for this alone.
  const app = await startApp({ projectDir, env: PERF && pages === 300 ? { ...env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' } : env });
  let perf = null;
  let damage = null;
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600000 });
    await waitFor(() => inPage(driver, "return !!document.querySelector('.wf-supply--smart');"), 'the batch', 60000);
    await inPage(driver, "document.querySelector('.wf-supply--smart').click();");
    await waitFor(() => inPage(driver, "return !!document.querySelector('.wf-smart-result.is-interrupted');"), 'the card', 60000);
    if (CSS) await inPage(driver, `const s = document.createElement('style'); s.textContent = ${JSON.stringify(CSS)}; document.head.append(s);`);
    damage = await watchDamage();
    const before = webProcessMiB(process.pid);
    const cpuBefore = webMainThreadMs(process.pid);
    if (PERF && pages === 300) {
      perf = spawn('perf', ['record', '-g', '-o', PERF, '-p', webProcesses(process.pid).join(',')], { stdio: 'inherit' });
      await new Promise((resolve, reject) => perf.once('spawn', resolve).once('error', reject));
    }
    // Under Xvfb the web view draws few frames, so the longest stretch the page's thread was busy
    // stands for the longest frame: a 4 ms timer ticks between tasks and its longest gap is the
    // longest task, give or take a tick. Not a MessageChannel: in the web view each of its
    // messages goes through the browser's network process and back, so a tick running flat out
    // kept that process and the page's receiving thread busy on the two processors, and its gaps
    // also counted the time that process waited for one. The stretch that ends when the card
    // shows the last event counts too.
    const figures = await inPage(driver, `
      const gaps = [];
      let events = 0, lastEvent = 0, running = true;
      // Events that arrive one after another with no tick between them: their first and last time.
      let burst = null, longestBurst = 0;
      // What the longest task held: the frames' script work and the events that came in it.
      // Its timeline: each delivery's events and each frame's script work, from its start.
      let inGap = { frames: 0, events: 0, steps: [] };
      let longestParts = { frames: 0, events: 0, after: 0, steps: [] };
      let delivery = null;
      // What the page does after a frame's scripts before it takes the next task or delivery: the
      // frame's style, layout and painting (with SMART_BENCH_LAYOUT=1 its painting alone).
      let frameEnd = 0, afterFrames = 0, longestAfterFrame = 0;
      const afterFrame = (t) => {
        if (frameEnd && events > 0 && running) {
          afterFrames += t - frameEnd;
          longestAfterFrame = Math.max(longestAfterFrame, t - frameEnd);
        }
        frameEnd = 0;
      };
      window.__quobel.listen('smart-progress', () => {
        events += 1;
        inGap.events += 1;
        lastEvent = performance.now();
        if (!delivery) {
          afterFrame(lastEvent);
          delivery = { kind: 'events', start: lastEvent, end: lastEvent, count: 0 };
          inGap.steps.push(delivery);
          queueMicrotask(() => { delivery = null; });
        }
        delivery.end = lastEvent;
        delivery.count += 1;
        burst ??= { start: lastEvent };
        longestBurst = Math.max(longestBurst, lastEvent - burst.start);
      });
      // The script work of each frame: the frame callbacks the page asks for, timed.
      let frameWork = 0;
      // The end of the first frame after the latest event: when the card drew it.
      let drawnEvent = 0, drawnAt = 0;
      const LAYOUT = ${LAYOUT};
      const layoutFrames = [];
      const changed = new MutationObserver(() => {});
      if (LAYOUT) changed.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      const frame = window.requestAnimationFrame;
      window.requestAnimationFrame = (callback) =>
        frame((time) => {
          const start = performance.now();
          try {
            callback(time);
          } finally {
            let end = performance.now();
            if (LAYOUT) {
              // Style and layout at once, timed, and what the frame changed in the page.
              const scripted = end;
              getComputedStyle(document.body).color;
              const styled = performance.now();
              document.body.getBoundingClientRect();
              end = performance.now();
              inGap.steps.push({ kind: 'style', start: scripted, end: styled }, { kind: 'layout', start: styled, end });
              const changes = changed.takeRecords();
              const rows = new Set();
              let nodes = 0;
              for (const m of changes) {
                nodes += m.addedNodes.length + m.removedNodes.length;
                const element = m.target.nodeType === 1 ? m.target : m.target.parentElement;
                const slot = element?.closest('.wf-smart-row-slot');
                rows.add(slot ? 'row ' + [...slot.parentElement.children].indexOf(slot) : (element?.closest('.wf-sidebar') ? 'sidebar' : 'card'));
              }
              if (events > 0 && running)
                layoutFrames.push({ at: events, script: scripted - start, style: styled - scripted, layout: end - styled,
                                    changes: changes.length, nodes, where: [...rows].join(' ') });
            }
            if (lastEvent > drawnEvent) {
              drawnEvent = lastEvent;
              drawnAt = end;
            }
            const work = end - start;
            inGap.frames += work;
            inGap.steps.push({ kind: 'frame', start, end });
            frameEnd = end;
            if (events > 0 && running) frameWork = Math.max(frameWork, work);
          }
        });
      let prev = performance.now();
      const tick = () => {
        const t = performance.now();
        afterFrame(t);
        if (events > 0 && running) {
          if (t - prev > Math.max(0, ...gaps)) longestParts = { ...inGap, after: events, from: prev };
          gaps.push(t - prev);
        }
        inGap = { frames: 0, events: 0, steps: [] };
        prev = t;
        burst = null;
        if (running) setTimeout(tick, 4);
      };
      setTimeout(tick, 4);
      const started = performance.now();
      [...document.querySelectorAll('.wf-smart-result button')].find((b) => b.textContent.includes('Продолжить')).click();
      const title = () => document.querySelector('.wf-smart-result__title strong')?.textContent;
      await new Promise((resolve) => {
        const check = () => {
          // The final event's figure, or the composed card that follows it.
          const pct = document.querySelector('.wf-smart-result__pct')?.textContent;
          if (title() === 'Разбор завершён' || (pct === '100%' && lastEvent > 0)) return resolve();
          setTimeout(check, 0);
        };
        check();
      });
      const shown = performance.now();
      if (shown - prev > Math.max(0, ...gaps)) longestParts = { ...inGap, after: events, from: prev };
      gaps.push(shown - prev);
      const longest = Math.max(0, ...gaps);
      const ticks = gaps.length;
      const parts = longestParts;
      const top = [...gaps].sort((a, b) => b - a).slice(0, 5);
      // Then the composed drafts, asked for apart so that the work of each phase is known: the
      // longest stall until they are drawn.
      window.__benchDrafts = async () => {
        gaps.length = 0;
        await new Promise((resolve) => {
          const check = () => (title() === 'Разбор завершён' ? resolve() : setTimeout(check, 0));
          check();
        });
        const composed = performance.now();
        gaps.push(composed - prev);
        running = false;
        window.requestAnimationFrame = frame;
        changed.disconnect();
        const costliest = layoutFrames.sort((a, b) => b.script + b.style + b.layout - (a.script + a.style + a.layout)).slice(0, 8);
        return { composedStall: Math.max(0, ...gaps), nodes: document.getElementsByTagName('*').length, costliest,
                 catchUp: drawnEvent === lastEvent ? drawnAt - lastEvent : NaN };
      };
      return { events, longest, ticks, longestFrames: parts.frames, longestEvents: parts.events, longestAfter: parts.after, top,
               steps: parts.steps.map((s) => \`\${s.kind} \${Math.round(s.start - parts.from)}-\${Math.round(s.end - parts.from)}\${s.count ? \` (\${s.count})\` : ''}\`).join(', '), longestBurst, frameWork,
               eventsWall: shown - started, afterFrames, longestAfterFrame,
               startedAt: performance.timeOrigin + started, shownAt: performance.timeOrigin + shown,
               windowArea: window.innerWidth * window.innerHeight };`);
    if (damage) {
      const drawn = damage.between(figures.startedAt, figures.shownAt);
      Object.assign(figures, { redrawn: drawn.area / figures.windowArea, redrawnLargest: drawn.largest / figures.windowArea, updates: drawn.updates });
      damage.stop();
      damage = null;
    }
    const cpuEvents = webMainThreadMs(process.pid);
    if (perf) {
      const stopped = new Promise((resolve) => perf.once('exit', resolve));
      perf.kill('SIGINT');
      await stopped;
      perf = null;
    }
    Object.assign(figures, await inPage(driver, 'return await window.__benchDrafts();'));
    figures.eventsCpu = cpuEvents - cpuBefore;
    figures.draftsCpu = webMainThreadMs(process.pid) - cpuEvents;
    const after = webProcessMiB(process.pid);
    // Then until the page has let go of what the run no longer needs: no change over a second.
    const settle = async () => {
      const samples = [webProcessMiB(process.pid)];
      while (samples.length < 60) {
        await new Promise((resolve) => setTimeout(resolve, 250));
        samples.push(webProcessMiB(process.pid));
        const last = samples.slice(-5);
        if (last.length === 5 && Math.max(...last) - Math.min(...last) < 0.2) break;
      }
      return samples[samples.length - 1];
    };
    const settled = await settle();
    // Memory that stays flat comes back to the same level after each run once its import is
    // discarded. Further runs of as many pages, dropped on the sidebar, in the same page: a level
    // that climbs by about as much at every run is a leak, one that levels off the high-water
    // mark of the page's heaps.
    const title = () => inPage(driver, "return document.querySelector('.wf-smart-result__title strong')?.textContent ?? null;");
    const discard = async () => {
      await inPage(driver, `document.querySelector('.wf-smart-result button[aria-label="Отменить разбор"]').click();`);
      await waitFor(async () => (await title()) === null, 'the discarded card gone', 60000);
      return settle();
    };
    const discarded = [await discard()];
    const sidebar = await centreOf(driver, '.wf-sidebar');
    // The further runs come to a page that has drawn such rows before: their longest task while
    // the events arrive, timed as above (the first event to the card at 100 %), with the events
    // that had come when it ended, tells the cost of a page's first rows apart from the steady
    // cost of a run (a run dropped in builds its list at its first event).
    const laterLongest = [];
    while (discarded.length < RUNS) {
      await inPage(driver, `
        const w = window.__benchLater = { longest: 0, events: 0 };
        let prev = null;
        const unlisten = window.__quobel.listen('smart-progress', () => {
          w.events += 1;
          prev ??= performance.now();
        });
        const tick = () => {
          const t = performance.now();
          if (prev !== null) {
            if (t - prev > w.longest) w.at = w.events;
            w.longest = Math.max(w.longest, t - prev);
            prev = t;
          }
          const pct = document.querySelector('.wf-smart-result__pct')?.textContent;
          const title = document.querySelector('.wf-smart-result__title strong')?.textContent;
          if (w.events > 0 && (pct === '100%' || title === 'Разбор завершён')) return unlisten();
          setTimeout(tick, 4);
        };
        setTimeout(tick, 4);`);
      await dropFiles(driver, files, sidebar.x, sidebar.y);
      await waitFor(async () => (await title()) === 'Разбор завершён', 'a further run composed', 600000);
      laterLongest.push(await inPage(driver, 'return Math.round(window.__benchLater.longest) + " (after " + window.__benchLater.at + " of " + window.__benchLater.events + ")";'));
      discarded.push(await discard());
    }
    const elements = await inPage(driver, "return document.getElementsByTagName('*').length;");
    return { ...figures, before, after, settled, discarded, elements, laterLongest };
  } finally {
    perf?.kill('SIGINT');
    damage?.stop();
    await app.stop();
    await mock.stop();
  }
}

// SMART_BENCH_LAYOUT=1: each frame also brings its style and layout about at its end, timed as
// steps of their own, and the costliest frames are printed with what they changed. The layout is
// then counted in the frame's task rather than after it; the other figures are not comparable.
const LAYOUT = process.env.SMART_BENCH_LAYOUT === '1';

// SMART_BENCH_PERF=<file>: the 300-page run's events are profiled with perf into <file> (read it
// with perf report -i <file>), the web process then running without its sandbox so that perf can
// map its libraries. For profiling alone: the product never turns its sandbox off.
const PERF = process.env.SMART_BENCH_PERF;

// SMART_BENCH_CSS=<rules>: the rules are added to the page before the runs, to find out what a
// part of the page costs (a rule that stops an animation or hides a part, say) without a rebuild.
const CSS = process.env.SMART_BENCH_CSS;

// Runs of the same batch in one page, each discarded before the next.
const RUNS = 4;

// The programs' copies and projects live in the e2e work folder, a few hundred megabytes a run.
const work = path.dirname(tempDir('bench'));
let small, large;
try {
  small = await run(30);
  large = await run(300);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
// A figure the page could not take (null) prints as none.
const figure = (v) => (typeof v === 'number' ? v.toFixed(1) : 'none');
const line = (name, big, base, unit) =>
  console.log(`${name}: ${figure(big)} ${unit} (30 pages: ${figure(base)} ${unit}; ratio ${figure(big / Math.max(base, 0.001))})`);
console.log(`events: ${large.events} (30 pages: ${small.events}); timer ticks while they arrived: ${large.ticks}`);
line('longest task while events arrive', large.longest, small.longest, 'ms');
console.log(`  in each further run in the same page: ${large.laterLongest.join(', ')} ms (30 pages: ${small.laterLongest.join(', ')} ms)`);
line('  script work of frames in it', large.longestFrames, small.longestFrames, 'ms');
line('  events that came in it', large.longestEvents, small.longestEvents, '');
line('  events that had come when it ended', large.longestAfter, small.longestAfter, '');
console.log(`  its steps, ms from its start: ${large.steps || 'none'}`);
console.log(`five longest tasks while events arrive: ${large.top.map(Math.round).join(', ')} ms (30 pages: ${small.top.map(Math.round).join(', ')} ms)`);
line('web page main thread CPU while events arrive', large.eventsCpu, small.eventsCpu, 'ms');
line('  per event', large.eventsCpu / large.events, small.eventsCpu / small.events, 'ms');
line('  share of the time they took to arrive and be shown', (100 * large.eventsCpu) / large.eventsWall, (100 * small.eventsCpu) / small.eventsWall, '%');
if (large.redrawn !== undefined) {
  line('screen drawn again while events arrive, in windows', large.redrawn, small.redrawn, '');
  line('  updates', large.updates, small.updates, '');
  line('  the largest update, in windows', large.redrawnLargest, small.redrawnLargest, '');
}
line('card shows the end after the last event', large.catchUp, small.catchUp, 'ms');
line('  longest stretch of event deliveries alone', large.longestBurst, small.longestBurst, 'ms');
line('  longest script work of one frame', large.frameWork, small.frameWork, 'ms');
line('  after frames, before the next task: in all', large.afterFrames, small.afterFrames, 'ms');
line('  after frames, before the next task: the longest', large.longestAfterFrame, small.longestAfterFrame, 'ms');
line('longest task while the drafts are drawn', large.composedStall, small.composedStall, 'ms');
line('  web page main thread CPU for the drafts', large.draftsCpu, small.draftsCpu, 'ms');
line('elements in the page once composed', large.nodes, small.nodes, '');
line('web process memory growth over the run', large.after - large.before, small.after - small.before, 'MiB');
line('  once settled', large.settled - large.before, small.settled - small.before, 'MiB');
line('  after the import is discarded', large.discarded[0] - large.before, small.discarded[0] - small.before, 'MiB');
// What each further run left behind once discarded: flat shows as growth near zero by the last.
const perRun = (r) => r.discarded.slice(1).map((m, i) => m - r.discarded[i]);
const list = (values) => values.map((v) => v.toFixed(1)).join(', ');
console.log(`  each further run once discarded, beyond the one before: ${list(perRun(large))} MiB (30 pages: ${list(perRun(small))} MiB)`);
line('  after all runs, beyond the first', large.discarded.at(-1) - large.discarded[0], small.discarded.at(-1) - small.discarded[0], 'MiB');
if (LAYOUT) {
  console.log('costliest frames while events arrive (ms; events by then; where the page changed):');
  for (const f of large.costliest)
    console.log(`  script ${f.script.toFixed(1)}, style ${f.style.toFixed(1)}, layout ${f.layout.toFixed(1)}; after ${f.at} events; ${f.changes} changes, ${f.nodes} nodes in: ${f.where || 'none'}`);
}
line('elements in the page after all runs', large.elements, small.elements, '');
