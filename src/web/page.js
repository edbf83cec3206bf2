// The page's side of the browser build, put before the program's own script (--pre-js): it gets
// the saved files and the font sheet in place before the program starts, keeps the keys, the
// pointer and the canvas for the platform half (web_platform.cpp), puts on the canvas each frame
// that half composed, and wires the controls beside the canvas to the program (web_main.cpp).
//
// The page's files live in the browser's IndexedDB, mounted at /murkshoal; only one tab of the
// page writes them (a lock held for the tab's life), so that a second tab never overwrites the
// first one's save.

window.murkshoal = {steps: 0, frames: 0, ready: false, copying: false};

var web = (function () {
  'use strict';
  const FOLDER = '/murkshoal';
  const LOCK = 'murkshoal-files';
  const LOCK_NOTICE_MS = 1000;  // a reload may find the old page still holding the lock a moment
  const WAITING = 'Murk Shoal is open in another tab, which keeps the game. Close that tab and the game ' +
                  'goes on here.';

  const element = (id) => document.getElementById(id);
  let program = 0;

  // ---- notices: the latest message; a standing one (a second tab, no storage) comes back ----

  let standing = '';
  // What the notice tells of, where a later event takes it back: 'storage' (a copy to the
  // browser's storage failed), 'save' (the game could not write its save); '' for the others.
  let noticeKind = '';
  function notice(text, kind) {
    noticeKind = text ? kind || '' : '';
    const el = element('notice');
    if (el) el.textContent = text || standing;
  }
  // The notice of that kind, if it still shows, is over.
  function withdraw(kind) {
    if (noticeKind === kind) notice('');
  }

  // A string handed to the program (freed by the caller).
  function cString(text) {
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  }
  function withString(text, call) {
    const p = cString(text);
    try { call(p); } finally { _free(p); }
  }
  function errorText(err) {
    if (!err) return 'unknown error';
    return err.message || err.name || String(err);
  }

  // ---- storage: IndexedDB under /murkshoal, written by one tab only ----

  let writable = true;
  let syncing = false;
  let syncAgain = false;
  let syncsStarted = 0;
  let storageFailed = false;  // the last copy failed: leaving the page tries again

  // window.murkshoal.copying: a copy to storage runs or waits to (the page's tests wait for it).
  function showCopying() { window.murkshoal.copying = syncing || syncAgain; }

  function sync() {
    if (!writable) return;
    if (syncing) { syncAgain = true; showCopying(); return; }
    syncing = true;
    showCopying();
    const id = ++syncsStarted;
    FS.syncfs(false, (err) => {
      syncing = false;
      if (err) {
        const reason = errorText(err).replace(/\.+$/, '');
        if (program) withString(reason, (p) => _web_storageFailed(program, p));
        notice('The browser did not keep the game (' + reason + '). It plays on in this page and is kept ' +
               'once the browser takes it again.', 'storage');
        storageFailed = true;
      } else {
        storageFailed = false;
        withdraw('storage');
        dropJournal(id);
      }
      if (syncAgain) { syncAgain = false; sync(); }
      showCopying();
    });
  }

  // ---- the journal: the files as a closing page leaves them ----
  //
  // A page being closed or reloaded cannot wait for IndexedDB, whose copy may then never finish.
  // What leaving saved is also put in localStorage at once, in one item (written whole or not at
  // all); the next start puts it back over what IndexedDB holds, then drops it once IndexedDB has
  // it too. The item names each of the files, with its bytes in base64 or with null for a file
  // that was absent at leaving (a game that ended keeps no save), which is then removed:
  //
  //   {"until": 2, "files": {"murkshoal.sav": "IAAA...", "murkshoal.rec": "...",
  //                          "murkshoal.turns": "...", "murkshoal.runs": null}}
  //
  // Anything else found in that item (cut, of another shape, naming other files or not all of
  // them) is no journal: it is removed unapplied, with a log line and a notice, and no file is
  // touched. Nor is one applied that cannot be put back whole (a folder where a file goes).
  const JOURNAL = 'murkshoal-journal';
  const JOURNAL_FILES = ['murkshoal.sav', 'murkshoal.rec', 'murkshoal.turns', 'murkshoal.runs'];
  const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  // The bytes, or null for a text that is not base64 as toBase64 writes it.
  function fromBase64(text) {
    if (text.length % 4 !== 0 || !BASE64.test(text)) return null;
    let raw;
    try { raw = atob(text); } catch (err) { return null; }
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
  // A name read from the item, for a log line: quoted, and cut if long.
  const quoted = (name) => JSON.stringify(name.length > 40 ? name.slice(0, 40) + '...' : name);
  // What lies at the path: 'file' (a regular file), 'none', or 'other' (a folder, a link).
  function kindAt(path) {
    const found = FS.analyzePath(path, true);
    if (!found.exists) return 'none';
    return FS.isFile(found.object.mode) ? 'file' : 'other';
  }

  // The item read as a journal: {journal, files} with each file's bytes (null: absent on purpose)
  // when it is whole, else {why} it is not one.
  function readJournal(text) {
    let journal;
    try { journal = JSON.parse(text); } catch (err) { return {why: 'it is not JSON (' + errorText(err) + ')'}; }
    if (!isRecord(journal)) return {why: 'it is not a record of "until" and "files"'};
    for (const key of Object.keys(journal)) {
      if (key !== 'until' && key !== 'files') return {why: 'it holds ' + quoted(key) + ', which no journal holds'};
    }
    if (!Number.isSafeInteger(journal.until) || journal.until < 1) return {why: '"until" is not a whole number from 1 up'};
    if (!isRecord(journal.files)) return {why: '"files" is not a record of the files'};
    for (const name of Object.keys(journal.files)) {
      if (!JOURNAL_FILES.includes(name)) return {why: 'it names ' + quoted(name) + ', which is none of the page\'s files'};
    }
    const files = {};
    for (const name of JOURNAL_FILES) {
      if (!Object.prototype.hasOwnProperty.call(journal.files, name)) return {why: 'it does not name ' + name};
      const data = journal.files[name];
      const bytes = typeof data === 'string' ? fromBase64(data) : null;
      if (data !== null && !bytes) return {why: name + ' is neither its bytes in base64 nor null (absent)'};
      files[name] = bytes;
    }
    return {journal, files};
  }

  // Called as the page is left: kept when the copy to IndexedDB has not finished.
  function writeJournal() {
    if (!writable || !(syncing || syncAgain || storageFailed)) return;
    // Dropped by the first copy that started after these files were written.
    const until = syncing && !syncAgain ? syncsStarted : syncsStarted + 1;
    try {
      const files = {};
      for (const name of JOURNAL_FILES) {
        // A name where no file lies (nothing, or a folder the game does not write over) is absent.
        const path = FOLDER + '/' + name;
        files[name] = kindAt(path) === 'file' ? toBase64(FS.readFile(path)) : null;
      }
      localStorage.setItem(JOURNAL, JSON.stringify({until, files}));
    } catch (err) {
      console.log('The files could not be put in localStorage as the page closed: ' + errorText(err));
    }
  }
  function dropJournal(syncId) {
    try {
      const journal = JSON.parse(localStorage.getItem(JOURNAL) || 'null');
      if (isRecord(journal) && Number.isSafeInteger(journal.until) && syncId >= journal.until) localStorage.removeItem(JOURNAL);
    } catch (err) { /* no localStorage: nothing was kept there */ }
  }
  // At start, in the tab that writes: a whole journal's files over IndexedDB's, then copied there.
  function applyJournal() {
    let text = null;
    try { text = localStorage.getItem(JOURNAL); } catch (err) { return; }  // no localStorage: nothing was kept there
    if (text === null) return;
    const read = readJournal(text);
    let why = read.why;
    for (const name of why ? [] : JOURNAL_FILES) {
      if (read.files[name] !== null && kindAt(FOLDER + '/' + name) === 'other') {
        why = name + ' cannot be put back: something other than a file lies at its name';
        break;
      }
    }
    if (why) {
      console.log('The files kept in localStorage (' + JOURNAL + ') as the page closed were not put back (' + why +
                  '): the item is removed and no file was changed.');
      notice('The files kept as the page last closed could not be put back (' + why + '): the game goes on ' +
             'as the browser\'s storage holds it.');
      try { localStorage.removeItem(JOURNAL); } catch (err) { /* nothing more to do */ }
      return;
    }
    for (const name of JOURNAL_FILES) {
      const path = FOLDER + '/' + name;
      try {
        if (read.files[name] !== null) FS.writeFile(path, read.files[name]);
        else if (kindAt(path) === 'file') FS.unlink(path);
      } catch (err) {
        console.log('The files kept as the page closed could not be put back: ' + errorText(err));
        return;
      }
    }
    // Dropped by this page's first copy, which holds these files.
    read.journal.until = syncsStarted + 1;
    try {
      localStorage.setItem(JOURNAL, JSON.stringify(read.journal));
    } catch (err) {
      // Left with its old `until`, it could come back over newer files at a later start.
      try { localStorage.removeItem(JOURNAL); } catch (err2) { /* no localStorage any more */ }
    }
    sync();
  }

  // Holds the page's lock for the tab's life; `done(owner)` once it is known whether this tab has it.
  // A tab waits for the lock as long as another tab holds it: a page being reloaded or closed holds
  // it until the browser has let it go, which on a busy machine may take seconds, so no time limit
  // can tell that page from a second tab. A tab still waiting after a moment says why; it starts
  // with the files as the other tab left them once that tab is closed.
  function takeLock(done) {
    if (navigator.locks) {
      const told = setTimeout(() => {
        standing = WAITING;
        notice('');
      }, LOCK_NOTICE_MS);
      navigator.locks.request(LOCK, () => {
        clearTimeout(told);
        if (standing === WAITING) {
          standing = '';
          notice('');
        }
        done(true);
        return new Promise(() => {});  // never let go while the page lives
      }).catch((err) => {  // locks refused to this page (a sandboxed frame): it plays without saving
        clearTimeout(told);
        standing = 'The browser refused this page a lock on its files (' + errorText(err) + '): this tab ' +
                   'plays but does not save.';
        notice('');
        done(false);
      });
      return;
    }
    // No locks (a page served without a secure origin): ask the other tabs; one that has the
    // files answers at once.
    if (typeof BroadcastChannel === 'undefined') { done(true); return; }
    const channel = new BroadcastChannel(LOCK);
    let answered = false;
    let owner = false;
    channel.onmessage = (e) => {
      if (e.data === 'here?' && owner) channel.postMessage('mine');
      if (e.data === 'mine') answered = true;
    };
    channel.postMessage('here?');
    setTimeout(() => { owner = !answered; done(owner); }, 300);
  }

  function mountFiles(done) {
    try {
      FS.mkdir(FOLDER);
      FS.mount(IDBFS, {}, FOLDER);
    } catch (err) {
      writable = false;
      standing = 'The browser\'s storage cannot be used here (' + errorText(err) + '): the game lasts as long ' +
                 'as this page.';
      done();
      return;
    }
    takeLock((owner) => {
      if (!owner) {
        writable = false;
        if (!standing) standing = 'Murk Shoal is open in another tab: this tab plays but does not save. Close the other tab ' +
                   'and reload this one to play on here.';
      }
      FS.syncfs(true, (err) => {
        if (err) {
          writable = false;
          standing = 'The browser\'s storage cannot be read (' + errorText(err) + '): the game lasts as long ' +
                     'as this page.';
        }
        if (writable) applyJournal();
        done();
      });
    });
  }

  // ---- the font sheet: its bytes for the program's checks, its pixels to draw from ----

  let sheet = null;
  let sheetRgba = null;
  let sheetError = 'the page could not load it';

  // Asked for as soon as the page runs, beside the program's own download; used once the file
  // system is up.
  const sheetLoaded = fetch('font.png').then((response) => {
    if (!response.ok) throw new Error('the server answered ' + response.status);
    return response.arrayBuffer();
  }).then((buffer) => createImageBitmap(new Blob([buffer], {type: 'image/png'})).then((bitmap) => {
    const scratch = document.createElement('canvas');
    scratch.width = bitmap.width;
    scratch.height = bitmap.height;
    const context = scratch.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    sheetRgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    sheet = bitmap;
    return buffer;
  }, (err) => {
    sheetError = 'the PNG image cannot be decoded (' + errorText(err) + ')';
    return buffer;
  }));

  // The file goes where the program reads it (with the desktop's checks); a file that could not
  // be fetched is missing there.
  function loadSheet(done) {
    sheetLoaded.then((buffer) => FS.writeFile('/font.png', new Uint8Array(buffer)), () => {}).finally(done);
  }

  // ---- keys: each event handed to the program's queue of presses (web_platform.cpp) ----

  const KEY_DOWN = 0, KEY_REPEAT = 1, KEY_UP = 2;
  const TYPED_NOTHING = 0, TYPED_UNKNOWN = -1;
  // Keys that only change what another key types: no press of their own.
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'CapsLock',
                             'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Symbol', 'SymbolLock']);
  const keyIds = new Map();  // KeyboardEvent.code -> the number the program knows the key by
  let keysTo = 0;            // the program's record of the page (web_platform.cpp), once it listens

  function keyId(code) {
    if (!keyIds.has(code)) keyIds.set(code, keyIds.size);
    return keyIds.get(code);
  }

  // The character the key typed in the player's layout (KeyboardEvent.key): one code point, or
  // none (Enter, a dead key), or unknown to the browser.
  function typedBy(e) {
    if (e.key === 'Unidentified' || typeof e.key !== 'string') return TYPED_UNKNOWN;
    const point = e.key.codePointAt(0);
    return e.key.length === String.fromCodePoint(point).length ? point : TYPED_NOTHING;
  }

  function onKey(e, down) {
    if (!program || !keysTo) return;  // keys pressed while the tab waits for the files are nobody's move
    if (MODIFIERS.has(e.key)) return;
    const id = keyId(e.code);
    // A key let go is let go, whatever else is held or has the focus: it repeats no more.
    if (!down) {
      _web_keyEvent(keysTo, id, TYPED_NOTHING, KEY_UP);
      return;
    }
    if (e.target && e.target.id === 'seed') return;  // typing a seed
    // The browser's own shortcuts; AltGr, which some systems report as Ctrl and Alt, types.
    if ((e.ctrlKey || e.metaKey || e.altKey) && !(e.getModifierState && e.getModifierState('AltGraph'))) return;
    if (_web_keyEvent(keysTo, id, typedBy(e), e.repeat ? KEY_REPEAT : KEY_DOWN)) e.preventDefault();
  }

  // A key pressed and let go at once, as a quick tap on the keyboard: read down by the next sample.
  function tapKey(code) {
    const id = keyIds.get(code);
    if (!program || id === undefined) return;
    if (keyState[id] === UP) keyState[id] = TAPPED;
    anyKey = true;
  }

  // Two numbers handed back to the program, at `at` in its memory.
  function putPair(at, a, b) {
    HEAP32[at >> 2] = a;
    HEAP32[(at >> 2) + 1] = b;
  }

  // ---- the pointer, in canvas pixels ----

  let pointerAt = null;
  let clickAt = null;
  function canvasPoint(e) {
    const canvas = element('screen');
    const r = canvas.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return null;
    return [Math.trunc((e.clientX - r.left) * canvas.width / r.width),
            Math.trunc((e.clientY - r.top) * canvas.height / r.height)];
  }

  // ---- drawing ----

  let context = null;
  function canvasContext() {
    if (!context) context = element('screen').getContext('2d', {alpha: false});
    return context;
  }
  // The frame in the virtual screen's pixels, and the picture at a whole scale that a reduced
  // frame is drawn in: canvases of the page's own, never shown.
  let frameCanvas = null;
  let bigCanvas = null;
  function sized(canvas, w, h) {
    const c = canvas || document.createElement('canvas');
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
    return c;
  }

  // ---- the controls ----

  function wireControls() {
    element('download').addEventListener('click', (e) => {
      e.currentTarget.blur();
      _web_download(program);
    });
    // A recording chosen in a file control is handed to `call` at a path of the page's own.
    const opened = (id, call) => {
      const input = element(id);
      if (!input) return;
      input.addEventListener('change', () => {
        const file = input.files && input.files[0];
        if (!file) return;
        file.arrayBuffer().then((buffer) => {
          const name = file.name.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 100) || 'recording.rec';
          try { FS.mkdir('/opened'); } catch (err) { /* there already */ }
          const path = '/opened/' + name;
          FS.writeFile(path, new Uint8Array(buffer));
          withString(path, (p) => call(program, p));
          FS.unlink(path);
        }, (err) => notice('The file could not be read: ' + errorText(err) + '.'));
        input.value = '';
        input.blur();
      });
    };
    opened('open', (p, path) => _web_openReplay(p, path));
    opened('continue', (p, path) => _web_continue(p, path));
    // Give up is the key q, pressed as the keyboard presses it: the game asks on its status line
    // and a second press (of the control or of q) gives the game up.
    const giveUp = element('giveup');
    if (giveUp) giveUp.addEventListener('click', (e) => {
      e.currentTarget.blur();
      tapKey('KeyQ');
    });
    const start = () => withString(element('seed').value.trim(), (p) => _web_startSeed(program, p));
    element('start').addEventListener('click', (e) => {
      e.currentTarget.blur();
      start();
    });
    element('seed').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); e.currentTarget.blur(); start(); }
    });
    // The whole screen for the page, and back; the picture grows with the free area.
    const full = element('fullscreen');
    full.addEventListener('click', (e) => {
      e.currentTarget.blur();
      const done = document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen();
      if (done) done.catch((err) => notice('The browser refused the full screen: ' + errorText(err) + '.'));
    });
    document.addEventListener('fullscreenchange', () => {
      full.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    });
  }

  function listen() {
    window.addEventListener('keydown', (e) => onKey(e, true));
    window.addEventListener('keyup', (e) => onKey(e, false));
    // Keys let go while the page had no focus are let go as the desktop window lets them go.
    window.addEventListener('blur', () => { if (keysTo) _web_keysLetGo(keysTo); });
    window.addEventListener('mousemove', (e) => { pointerAt = canvasPoint(e); });
    element('screen').addEventListener('mousedown', (e) => {
      if (e.button === 0) clickAt = canvasPoint(e);
    });
  }

  // ---- start: the files and the font first, then the program's main ----

  const query = new URLSearchParams(location.search);
  if (query.has('seed')) Module['arguments'] = ['--seed', query.get('seed')];
  Module['preRun'] = (Module['preRun'] || []).concat([() => {
    performance.mark('murkshoal-prerun');
    addRunDependency('murkshoal-files');
    mountFiles(() => { performance.mark('murkshoal-files'); removeRunDependency('murkshoal-files'); });
    addRunDependency('murkshoal-sheet');
    loadSheet(() => { performance.mark('murkshoal-sheet'); removeRunDependency('murkshoal-sheet'); });
    listen();
  }]);

  // What the program calls (web_platform.cpp, web_main.cpp).
  return {
    keyId,
    listenKeys(page) { keysTo = page; },
    // A key that stopped a replay must not reach the game; nor a click.
    forgetClick() { clickAt = null; },
    pointer(xy) {
      if (!pointerAt) return 0;
      putPair(xy, pointerAt[0], pointerAt[1]);
      return 1;
    },
    clicked(xy) {
      if (!clickAt) return 0;
      putPair(xy, clickAt[0], clickAt[1]);
      clickAt = null;
      return 1;
    },
    // The page's free area for the canvas, in the screen's own pixels: the window below the line
    // of controls.
    available(wh) {
      const controls = element('controls');
      const ratio = window.devicePixelRatio || 1;
      putPair(wh, Math.floor(document.documentElement.clientWidth * ratio),
              Math.floor((window.innerHeight - (controls ? controls.offsetHeight : 0)) * ratio));
    },
    // The canvas holds the picture in the screen's own pixels, shown one for one.
    setCanvas(w, h) {
      const canvas = element('screen');
      const ratio = window.devicePixelRatio || 1;
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = (w / ratio) + 'px';
      canvas.style.height = (h / ratio) + 'px';
    },
    // A whole frame composed by the game in the virtual screen's pixels, RGBA, put in one call and
    // drawn on the canvas: scaled `scale` times with no smoothing, or, `reduced`, drawn so into a
    // picture of its own and that picture reduced onto the canvas with linear filtering.
    put(pixels, w, h, scale, reduced) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4);
      frameCanvas = sized(frameCanvas, w, h);
      frameCanvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
      const shown = canvasContext();
      const canvas = element('screen');
      let from = frameCanvas;
      if (reduced) {
        bigCanvas = sized(bigCanvas, w * scale, h * scale);
        const big = bigCanvas.getContext('2d', {alpha: false});
        big.imageSmoothingEnabled = false;
        big.drawImage(frameCanvas, 0, 0, w * scale, h * scale);
        from = bigCanvas;
      }
      shown.imageSmoothingEnabled = reduced !== 0;
      shown.imageSmoothingQuality = 'low';  // linear: between two texels, never more
      shown.drawImage(from, 0, 0, canvas.width, canvas.height);
    },
    sheetSize(wh, reason, reasonSize) {
      if (!sheet) { stringToUTF8(sheetError, reason, reasonSize); return 0; }
      putPair(wh, sheet.width, sheet.height);
      return 1;
    },
    sheetPixels(rgba) { HEAPU8.set(sheetRgba, rgba); },
    ready(p) {
      performance.mark('murkshoal-main');
      // The page hidden or left: saved and kept as a closed window saves; a copy the browser
      // refused before is tried again.
      const left = () => {
        const before = syncsStarted;
        _web_pageHidden(program);
        if (storageFailed && syncsStarted === before) sync();
        writeJournal();
      };
      program = p;
      if (!element('notice').textContent) notice('');  // the standing notice, unless main said more
      wireControls();
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') left(); else _web_pageShown(program);
      });
      window.addEventListener('pagehide', left);
    },
    frameDone(steps, frames) {
      const state = window.murkshoal;
      state.steps = steps;
      state.frames = frames;
      state.ready = frames > 0;
    },
    notice,
    withdraw,
    sync,
    offerDownload(name, data, size) {
      const blob = new Blob([HEAPU8.slice(data, data + size)], {type: 'application/octet-stream'});
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    },
  };
})();
