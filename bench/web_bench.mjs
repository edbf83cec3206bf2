// The page's speed and size in headless Chromium, measured by hand (not a test):
//
//   (cd e2e/web && npm ci) && node bench/web_bench.mjs [build-web] [--loads N] [--seconds S]
//
// - the files the page fetches (html, JavaScript, wasm, font sheet) and their total;
// - from navigation to the title drawn, over N fresh loads (a fresh profile each, so nothing is
//   cached and no save waits): performance.now() in the first animation frame that finds
//   window.murkshoal.ready true (the page sets it at the end of the frame that drew the title, so
//   the figure is late by at most one frame);
// - the time to run one animation frame callback of the page (its update steps and its drawing),
//   every callback timed with performance.now() by a wrapper put round requestAnimationFrame before
//   the page loads: median and 99th percentile over S seconds of the idle title, then over S
//   seconds of play (a key each frame or so);
// - the idle title's cost to the renderer over 2 s: the main thread's task and script time
//   (DevTools Performance.getMetrics) beside the time spent in the page's frame callbacks;
// - what an idle page costs the browser: the CPU time of its renderer and GPU processes together
//   (DevTools SystemInfo.getProcessInfo, read on the browser's own session) over S2 seconds
//   (--idle-seconds, default 10) of the title (3 s after it is drawn: the browser's own work after
//   a load is done by then), then of a game waiting for its key, beside an empty page's. The page
//   pauses its frames while nothing on its screen can change: under 1 % of a core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { VIEWPORT, launch, launchBrowser } from '../e2e/web/chromium.mjs';

const options = { page: 'build-web', loads: 7, seconds: 4, idleSeconds: 10 };
for (let i = 2; i < process.argv.length; i++) {
  const arg = process.argv[i];
  if (arg === '--loads') options.loads = Number(process.argv[++i]);
  else if (arg === '--seconds') options.seconds = Number(process.argv[++i]);
  else if (arg === '--idle-seconds') options.idleSeconds = Number(process.argv[++i]);
  else options.page = arg;
}
const folder = resolve(options.page);

// Times every animation frame callback; and notes when the title is first seen drawn.
const TIMING = `(() => {
  const original = window.requestAnimationFrame.bind(window);
  window.__untimedFrame = original;
  window.__frameTimes = [];
  window.requestAnimationFrame = (callback) => original((time) => {
    const start = performance.now();
    try { callback(time); } finally { window.__frameTimes.push(performance.now() - start); }
  });
  const look = () => {
    if (window.murkshoal && window.murkshoal.ready) window.__titleAt = performance.now();
    else original(look);
  };
  original(look);
})();`;

function serve(dir) {
  return new Promise((done, failed) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    server.stdout.once('data', (line) => {
      const port = /port (\d+)/.exec(String(line));
      if (port) done({ server, url: `http://127.0.0.1:${port[1]}/index.html` });
      else failed(new Error(`the static server said ${line}`));
    });
  });
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const ms = (value) => `${value.toFixed(2)} ms`;

async function withBrowser(work) {
  const profile = mkdtempSync(join(tmpdir(), 'murkshoal-bench-'));
  const context = await launch(profile);
  try {
    await context.addInitScript(TIMING);
    return await work(context, context.pages()[0] || await context.newPage());
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const titleDrawn = (page) => page.waitForFunction(() => window.__titleAt !== undefined, null, { timeout: 30000 });

// The files the page fetched on a load (not whatever else the build folder holds), by their size
// on disk: uncompressed, as a plain static server sends them.
function tellSizes(fetched) {
  let total = 0;
  for (const name of [...new Set(fetched)].sort()) {
    const size = statSync(join(folder, name)).size;
    total += size;
    console.log(`  ${name.padEnd(16)} ${String(size).padStart(9)} bytes`);
  }
  console.log(`  ${'total'.padEnd(16)} ${String(total).padStart(9)} bytes (${(total / 1048576).toFixed(3)} MiB)`);
}

async function loadTimes(url, fetched) {
  const times = [];
  for (let i = 0; i < options.loads; i++) {
    times.push(await withBrowser(async (context, page) => {
      page.on('response', (response) => {
        const path = new URL(response.url()).pathname.slice(1);
        if (response.ok()) fetched.push(path || 'index.html');
      });
      await page.goto(url);
      await titleDrawn(page);
      return page.evaluate(() => window.__titleAt);
    }));
  }
  return times;
}

async function frameTimes(page, during) {
  await page.evaluate(() => { window.__frameTimes = []; });
  await during();
  return page.evaluate(() => window.__frameTimes);
}

function tellFrames(what, times) {
  if (!times.length) {
    console.log(`  ${what}: no frame at all (the page sleeps while nothing on its screen can change)`);
    return;
  }
  console.log(`  ${what}: ${times.length} frames, median ${ms(percentile(times, 50))}, ` +
    `99th percentile ${ms(percentile(times, 99))}, longest ${ms(Math.max(...times))}`);
}

// The CPU the renderer and GPU processes used over `seconds` of real time, as a share of one core.
async function processShare(devtools, seconds) {
  const cpu = async () => {
    const total = new Map();
    for (const { type, id, cpuTime } of (await devtools.send('SystemInfo.getProcessInfo')).processInfo) {
      if (type === 'renderer' || type === 'GPU') total.set(id, cpuTime);
    }
    return total;
  };
  const before = await cpu();
  const started = performance.now();
  await new Promise((done) => setTimeout(done, seconds * 1000));  // real time on purpose: the idle cost over it
  const after = await cpu();
  const took = (performance.now() - started) / 1000;
  let used = 0;
  for (const [id, time] of after) used += time - (before.get(id) || 0);
  return used / took;
}

async function idleCost(url) {
  const browser = await launchBrowser();
  try {
    const devtools = await browser.newBrowserCDPSession();
    const page = await (await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 })).newPage();
    const pct = (share) => `${(share * 100).toFixed(2)}% of a core`;
    await page.goto(url);
    await page.waitForFunction(() => window.murkshoal && window.murkshoal.ready && window.murkshoal.asleep);
    // The browser's own work after a load (the wasm compiled again in its optimising tier, the GPU
    // process set up) is over within a few seconds; it is no cost of an idle page.
    await processShare(devtools, 3);
    const title = await processShare(devtools, options.idleSeconds);
    await page.keyboard.press('l');  // a game, waiting for the diver's key
    await page.waitForFunction(() => window.murkshoal.asleep && window.murkshoal.steps > 0);
    const waiting = await processShare(devtools, options.idleSeconds);
    await page.goto('about:blank');
    await processShare(devtools, 3);
    const empty = await processShare(devtools, options.idleSeconds);
    console.log(`Idle cost to the renderer and GPU processes, ${options.idleSeconds} s each: the title ${pct(title)}, ` +
      `a game waiting for a key ${pct(waiting)} (an empty page ${pct(empty)})`);
  } finally {
    await browser.close();
  }
}

async function main() {
  const { server, url } = await serve(folder);
  try {
    const fetched = [];
    const loads = await loadTimes(url, fetched);
    console.log(`Files the page fetched from ${folder}:`);
    tellSizes(fetched);
    console.log(`Navigation to the title drawn, ${loads.length} fresh loads: median ${ms(percentile(loads, 50))}, ` +
      `slowest ${ms(Math.max(...loads))} (${loads.map((t) => t.toFixed(0)).join(', ')})`);

    await withBrowser(async (context, page) => {
      await page.goto(url);
      await titleDrawn(page);
      const seconds = options.seconds * 1000;
      console.log('Frame callback time:');
      tellFrames(`title, ${options.seconds} s`, await frameTimes(page, () => page.waitForTimeout(seconds)));

      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
        .map(({ name, value }) => [name, value]));
      const before = await metric();
      const idle = await frameTimes(page, () => page.waitForTimeout(2000));
      const after = await metric();
      const task = (after.TaskDuration - before.TaskDuration) * 1000;
      const script = (after.ScriptDuration - before.ScriptDuration) * 1000;
      const inFrames = idle.reduce((a, b) => a + b, 0);
      console.log(`Idle title over 2 s: ${idle.length} frames; renderer main thread busy ${ms(task)} ` +
        `(${(task / 20).toFixed(1)}%), script ${ms(script)}, of which in the page's frame callbacks ${ms(inFrames)}`);

      await page.keyboard.press('l');  // leaves the title
      const keys = ['l', 'j', 'h', 'k', 'Escape', 'ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'm', 'Escape'];
      const deadline = Date.now() + seconds;
      const play = await frameTimes(page, async () => {
        for (let i = 0; Date.now() < deadline; i++) {
          await page.keyboard.press(keys[i % keys.length]);
          await page.evaluate(() => new Promise((next) => window.__untimedFrame(() => next())));
        }
      });
      tellFrames(`play, ${options.seconds} s`, play);
      const marks = await page.evaluate(() => performance.getEntriesByType('mark').map((m) => `${m.name} ${m.startTime.toFixed(0)} ms`));
      if (marks.length) console.log(`The page's own marks (last load): ${marks.join(', ')}`);
    });
    await idleCost(url);
  } finally {
    server.kill();
  }
}

await main();
