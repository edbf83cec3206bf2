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
//   (DevTools Performance.getMetrics) beside the time spent in the page's frame callbacks.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launch } from '../e2e/web/chromium.mjs';

const options = { page: 'build-web', loads: 7, seconds: 4 };
for (let i = 2; i < process.argv.length; i++) {
  const arg = process.argv[i];
  if (arg === '--loads') options.loads = Number(process.argv[++i]);
  else if (arg === '--seconds') options.seconds = Number(process.argv[++i]);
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
  console.log(`  ${what}: ${times.length} frames, median ${ms(percentile(times, 50))}, ` +
    `99th percentile ${ms(percentile(times, 99))}, longest ${ms(Math.max(...times))}`);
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
  } finally {
    server.kill();
  }
}

await main();
