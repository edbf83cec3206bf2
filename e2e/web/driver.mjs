// The browser half of the web end-to-end tests: a loop that reads one JSON request a line on
// standard input and answers each with one JSON line on standard output, so that the tests (in
// Python, beside the desktop harness and its screen reader) can drive Chromium through
// playwright-core. A request is { id, op, ...arguments }; the answer { id, ok, value } or
// { id, ok: false, error }.
//
// Every wait here is for a state of the page (its step counter, an event), bounded by the
// request's `timeout` in seconds; nothing sleeps for time.
import { createInterface } from 'node:readline';
import { decodePng, launch } from './chromium.mjs';

const contexts = new Map();  // id -> browser context (one profile folder)
const pages = new Map();     // id -> { page, console: [text], errors: [text] }
let nextId = 1;

function pageOf(request) {
  const entry = pages.get(request.page);
  if (!entry) throw new Error(`no page ${request.page}`);
  return entry;
}

const stepsOf = (page) => page.evaluate(() => (window.murkshoal ? window.murkshoal.steps : -1));

// Resolves once the page's update step counter has reached `steps` and a frame has been drawn
// after it (the counters are written at the end of each frame).
function reachSteps(page, steps, timeout) {
  return page.waitForFunction((n) => window.murkshoal && window.murkshoal.steps >= n, steps,
    { polling: 'raf', timeout: timeout * 1000 });
}

const OPS = {
  async context({ profile }) {
    const context = await launch(profile);
    const id = nextId++;
    contexts.set(id, context);
    return id;
  },

  // A new tab of the context; the page it was born with is reused for the first one.
  async page({ context, url }) {
    const owner = contexts.get(context);
    const fresh = owner.pages().find((p) => ![...pages.values()].some((e) => e.page === p));
    const page = fresh || await owner.newPage();
    const entry = { page, console: [], errors: [] };
    page.on('console', (message) => entry.console.push(message.text()));
    page.on('pageerror', (error) => entry.errors.push(`page error: ${error.message}`));
    page.on('crash', () => entry.errors.push('the page crashed'));
    const id = nextId++;
    pages.set(id, entry);
    await page.goto(url);
    return id;
  },

  async reload(request) {
    await pageOf(request).page.reload();
    return null;
  },

  async closePage(request) {
    const { page } = pageOf(request);
    const closed = page.waitForEvent('close', { timeout: request.timeout * 1000 });
    // As a closed tab: the page is told (pagehide, visibilitychange) before it goes.
    await page.close({ runBeforeUnload: true });
    await closed;
    pages.delete(request.page);
    return null;
  },

  async closeContext({ context }) {
    await contexts.get(context).close();
    contexts.delete(context);
    return null;
  },

  // window.murkshoal, or null before the page made it.
  async state(request) {
    return pageOf(request).page.evaluate(() => (window.murkshoal ? { ...window.murkshoal } : null));
  },

  // The console lines and page errors from index `from` on.
  async console(request) {
    const { console: lines, errors } = pageOf(request);
    return { lines: lines.slice(request.from || 0), errors };
  },

  async text(request) {
    return pageOf(request).page.locator(request.selector).textContent({ timeout: request.timeout * 1000 });
  },

  async box(request) {
    return pageOf(request).page.locator(request.selector).boundingBox({ timeout: request.timeout * 1000 });
  },

  async fill(request) {
    await pageOf(request).page.fill(request.selector, request.value, { timeout: request.timeout * 1000 });
    return null;
  },

  async click(request) {
    await pageOf(request).page.click(request.selector, { timeout: request.timeout * 1000 });
    return null;
  },

  // One key press the game sees once: held until an update step has run after the key went down,
  // released until two more have run after it came up; the step it caused is drawn on return.
  async press(request) {
    const { page } = pageOf(request);
    if (request.unread) {  // a page whose program does not run: nothing reads the key
      await page.keyboard.press(request.key);
      return null;
    }
    await page.keyboard.down(request.key);
    await reachSteps(page, (await stepsOf(page)) + 1, request.timeout);
    await page.keyboard.up(request.key);
    await reachSteps(page, (await stepsOf(page)) + 2, request.timeout);
    return null;
  },

  // Key events made in the page as a keyboard of any layout sends them: each
  // { type: 'keydown' | 'keyup', key, code, repeat, shiftKey, after } dispatched on the window,
  // `after` milliseconds (the page's timers) after the one before. Resolves once all are sent.
  async keys(request) {
    await pageOf(request).page.evaluate(async (events) => {
      for (const e of events) {
        if (e.after) await new Promise((resolve) => setTimeout(resolve, e.after));
        window.dispatchEvent(new KeyboardEvent(e.type, {
          key: e.key, code: e.code, repeat: !!e.repeat, shiftKey: !!e.shiftKey, bubbles: true, cancelable: true,
        }));
      }
    }, request.events);
    return null;
  },

  // A key put down, or let go, through the browser's own keyboard: a key put down again while down
  // comes to the page as the browser's repeat of a held key (KeyboardEvent.repeat).
  async keyDown(request) {
    await pageOf(request).page.keyboard.down(request.key);
    return null;
  },

  async keyUp(request) {
    await pageOf(request).page.keyboard.up(request.key);
    return null;
  },

  // The page's viewport, as a browser window resized.
  async viewport(request) {
    await pageOf(request).page.setViewportSize({ width: request.width, height: request.height });
    return null;
  },

  // A left click at (x, y) of the page, in its CSS pixels; the pointer stays there.
  async mouseClick(request) {
    await pageOf(request).page.mouse.click(request.x, request.y);
    return null;
  },

  // The pointer moved to (x, y) of the page.
  async mouseMove(request) {
    await pageOf(request).page.mouse.move(request.x, request.y);
    return null;
  },

  // Returns once `steps` more update steps have run and been drawn.
  async steps(request) {
    const { page } = pageOf(request);
    await reachSteps(page, (await stepsOf(page)) + request.steps, request.timeout);
    return null;
  },

  // The canvas as the player sees it: its pixels on the page, RGBA, base64.
  async canvas(request) {
    const { page } = pageOf(request);
    const box = await page.locator(request.selector).boundingBox({ timeout: request.timeout * 1000 });
    const png = await page.screenshot({ clip: box, timeout: request.timeout * 1000 });
    const { width, height, rgba } = decodePng(png);
    return { width, height, box, rgba: rgba.toString('base64') };
  },

  async screenshot(request) {
    await pageOf(request).page.screenshot({ path: request.path, timeout: request.timeout * 1000 });
    return null;
  },

  // Clicks the control and saves the file the page hands over.
  async download(request) {
    const { page } = pageOf(request);
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: request.timeout * 1000 }),
      page.click(request.selector, { timeout: request.timeout * 1000 }),
    ]);
    await download.saveAs(request.path);
    return { path: request.path, name: download.suggestedFilename() };
  },

  async upload(request) {
    await pageOf(request).page.setInputFiles(request.selector, request.path, { timeout: request.timeout * 1000 });
    return null;
  },

  async evaluate(request) {
    return pageOf(request).page.evaluate(request.expression);
  },
};

async function closeAll() {
  for (const context of contexts.values()) await context.close().catch(() => {});
  contexts.clear();
}

const input = createInterface({ input: process.stdin });
for await (const line of input) {
  if (!line.trim()) continue;
  const request = JSON.parse(line);
  let answer;
  try {
    if (request.op === 'quit') break;
    const op = OPS[request.op];
    if (!op) throw new Error(`unknown request ${request.op}`);
    answer = { id: request.id, ok: true, value: await op(request) };
  } catch (error) {
    answer = { id: request.id, ok: false, error: String(error && error.message ? error.message : error) };
  }
  process.stdout.write(`${JSON.stringify(answer)}\n`);
}
await closeAll();
