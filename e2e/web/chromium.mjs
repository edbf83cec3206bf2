// The system Chromium, headless, as the browser tests and the page benchmark start it; and a
// reader for the PNG screenshots it takes, so that the canvas can be read pixel by pixel.
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.MURKSHOAL_CHROMIUM || '/usr/bin/chromium';
// Exactly 2x the virtual screen wide, with room for the controls above: the page shows the
// picture at the whole scale 2, which the tests' screen reader reads as it reads a window.
export const VIEWPORT = { width: 960, height: 800 };

// The windows a test may open the page in, besides the desktop's above: phones and a tablet (touch
// only, a screen of three, 2.625 or two pixels to the CSS pixel) and a desktop window zoomed to 200 % (a window
// of 1280 x 800 screen pixels is then 640 x 400 CSS pixels at two screen pixels each, as Chromium
// lays out a zoomed page).
export const DEVICES = {
  desktop: { viewport: VIEWPORT, deviceScaleFactor: 1 },
  'desktop-1100x740': { viewport: { width: 1100, height: 740 }, deviceScaleFactor: 1 },
  'desktop-zoom-200': { viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  'phone-landscape': { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  'phone-2.625': { viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true },
  tablet: { viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  'phone-320x480': { viewport: { width: 320, height: 480 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
};

const ARGS = [
  '--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic',
  // Colours read back exactly as the page drew them, whatever the machine's display profile.
  '--force-color-profile=srgb',
];

// A browser on its own profile folder: a fresh folder is a fresh IndexedDB, and two pages of one
// context share the storage as two tabs of one browser do. `device` names one of DEVICES. The
// browser itself runs at the device's ratio of screen pixels too: emulated alone, the ratio leaves
// the page laid out on whole CSS pixels, where no phone and no zoomed browser lays it out (they
// lay it out on screen pixels), and a picture half a CSS pixel high would lose a row.
export function launch(profileDir, device = 'desktop') {
  const options = DEVICES[device];
  if (!options) throw new Error(`no device ${device}`);
  return chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM, headless: true, acceptDownloads: true, ...options,
    args: [...ARGS, `--force-device-scale-factor=${options.deviceScaleFactor}`],
  });
}

// A browser of its own with no profile folder (a fresh storage): for a DevTools session on the
// browser itself, which a persistent context does not give.
export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// { width, height, rgba }: an 8-bit, non-interlaced RGB or RGBA PNG (what Chromium writes) as
// width * height * 4 bytes, top row first.
export function decodePng(png) {
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG image');
  let pos = 8, header = null;
  const idat = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos), kind = png.toString('latin1', pos + 4, pos + 8);
    const payload = png.subarray(pos + 8, pos + 8 + length);
    pos += 12 + length;
    if (kind === 'IHDR') header = payload;
    else if (kind === 'IDAT') idat.push(payload);
    else if (kind === 'IEND') break;
  }
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const channels = { 2: 3, 6: 4 }[header[9]];
  if (header[8] !== 8 || !channels || header[12] !== 0) throw new Error('only 8-bit non-interlaced RGB or RGBA');
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgba = Buffer.alloc(width * height * 4, 255);
  // Unfiltered in place: each line's filter refers to the line above as already unfiltered.
  for (let y = 0; y < height; y++) {
    const kind = raw[y * (stride + 1)], at = y * (stride + 1) + 1, above = at - stride - 1;
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? raw[at + i - channels] : 0;
      const up = y > 0 ? raw[above + i] : 0, upLeft = y > 0 && i >= channels ? raw[above + i - channels] : 0;
      if (kind === 1) raw[at + i] += left;
      else if (kind === 2) raw[at + i] += up;
      else if (kind === 3) raw[at + i] += (left + up) >> 1;
      else if (kind === 4) raw[at + i] += paeth(left, up, upLeft);
    }
    if (channels === 4) raw.copy(rgba, y * stride, at, at + stride);
    else for (let x = 0; x < width; x++) raw.copy(rgba, (y * width + x) * 4, at + x * 3, at + x * 3 + 3);
  }
  return { width, height, rgba };
}
