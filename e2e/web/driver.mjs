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
// after it (the counters are written at the end of each frame), or once the page sleeps: it
// pauses its frames when nothing on the screen can change until the next input, and every input
// sent before this wakes it at once, so a page found asleep has read them all and shows what
// they did.
function reachSteps(page, steps, timeout) {
  return page.waitForFunction((n) => window.murkshoal && (window.murkshoal.steps >= n || window.murkshoal.asleep), steps,
    { polling: 'raf', timeout: timeout * 1000 });
}

const OPS = {
  async context({ profile, device }) {
    const context = await launch(profile, device);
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

  // A touch on the screen, as a finger makes it: a tap on the element's middle (or at x, y, in CSS
  // pixels), or a swipe from (x, y) by (dx, dy) in a few moves. It returns once the page has read
  // it: an update step has run after it and the step that read it, or the page sleeps, having
  // done all it does for it.
  async touch(request) {
    const { page } = pageOf(request);
    let { x, y } = request;
    if (request.selector) {
      const box = await page.locator(request.selector).boundingBox({ timeout: request.timeout * 1000 });
      if (!box) throw new Error(`${request.selector} is not on the page`);
      x = box.x + box.width / 2;
      y = box.y + box.height / 2;
    }
    const before = await stepsOf(page);
    if (!request.dx && !request.dy) {
      await page.touchscreen.tap(x, y);
    } else {
      const cdp = await page.context().newCDPSession(page);
      const at = (i) => [{ x: x + (request.dx * i) / 4, y: y + (request.dy * i) / 4, id: 1 }];
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
      for (let i = 1; i <= 4; i++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(i) });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await cdp.detach();
    }
    await reachSteps(page, before + 2, request.timeout);
    return null;
  },

  // Returns once the page sleeps: nothing on its screen will change until the next input.
  async settle(request) {
    const { page } = pageOf(request);
    await page.waitForFunction(() => window.murkshoal && window.murkshoal.asleep, null,
      { polling: 'raf', timeout: request.timeout * 1000 });
    return null;
  },

  // The browser's storage quota for the page's origin, set to `bytes` (as a full disk leaves it).
  // The override lasts as long as the DevTools session that made it, which the page keeps.
  async quota(request) {
    const entry = pageOf(request);
    entry.devtools = entry.devtools || await entry.page.context().newCDPSession(entry.page);
    await entry.devtools.send('Storage.overrideQuotaForOrigin',
      { origin: new URL(entry.page.url()).origin, quotaSize: request.bytes });
    return null;
  },

  // Whether the (first) element is shown: there, and not hidden.
  async visible(request) {
    return pageOf(request).page.locator(request.selector).first().isVisible();
  },

  // The page's viewport: its size, or with `width` and `height` the page resized to them, as a
  // browser window resized.
  async viewport(request) {
    const { page } = pageOf(request);
    if (request.width === undefined) return page.viewportSize();
    await page.setViewportSize({ width: request.width, height: request.height });
    return null;
  },

  // The window made `width` x `height` CSS pixels, as a player drags it.
  async resize(request) {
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

  // The canvas as the player sees it: its pixels on the screen, RGBA, base64. The page puts it on
  // whole screen pixels, which at two or three to the CSS pixel lie between whole CSS pixels,
  // where a screenshot's clip is cut: the shot takes the whole CSS pixels round it, and the
  // canvas's own screen pixels are cut from that.
  async canvas(request) {
    const { page } = pageOf(request);
    const box = await page.locator(request.selector).boundingBox({ timeout: request.timeout * 1000 });
    const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
    const clip = { x: Math.floor(box.x), y: Math.floor(box.y) };
    clip.width = Math.ceil(box.x + box.width) - clip.x;
    clip.height = Math.ceil(box.y + box.height) - clip.y;
    const shot = decodePng(await page.screenshot({ clip, timeout: request.timeout * 1000 }));
    const left = Math.round((box.x - clip.x) * ratio), top = Math.round((box.y - clip.y) * ratio);
    const width = Math.min(Math.round(box.width * ratio), shot.width - left);
    const height = Math.min(Math.round(box.height * ratio), shot.height - top);
    const rgba = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) shot.rgba.copy(rgba, y * width * 4, ((top + y) * shot.width + left) * 4, ((top + y) * shot.width + left + width) * 4);
    return { width, height, box, rgba: rgba.toString('base64') };
  },

  async screenshot(request) {
    await pageOf(request).page.screenshot({ path: request.path, timeout: request.timeout * 1000 });
    return null;
  },

  // Clicks the control (taps it, with `touch`) and saves the file the page hands over.
  async download(request) {
    const { page } = pageOf(request);
    const options = { timeout: request.timeout * 1000 };
    const [download] = await Promise.all([
      page.waitForEvent('download', options),
      request.touch ? page.tap(request.selector, options) : page.click(request.selector, options),
    ]);
    await download.saveAs(request.path);
    return { path: request.path, name: download.suggestedFilename() };
  },

  // Gives the file input the file; with `tap`, through the file chooser that a tap on that
  // element (its label) opens, as a player on a phone gives it.
  async upload(request) {
    const { page } = pageOf(request);
    const options = { timeout: request.timeout * 1000 };
    if (!request.tap) {
      await page.setInputFiles(request.selector, request.path, options);
      return null;
    }
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', options), page.tap(request.tap, options)]);
    await chooser.setFiles(request.path);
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
