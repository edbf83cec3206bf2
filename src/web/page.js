// The page's side of the browser build, put before the program's own script (--pre-js): it gets
// the saved files and the font sheet in place before the program starts, keeps the keys, the
// pointer, the touches and the canvas for the platform half (web_platform.cpp), puts on the canvas
// each frame that half composed, and wires the controls beside the canvas and the bar of the
// game's keys below it to the program (web_main.cpp).
//
// The page's files live in the browser's IndexedDB, mounted at /murkshoal; only one tab of the
// page writes them (a lock held for the tab's life), so that a second tab never overwrites the
// first one's save. A copy that the browser refuses, aborts or leaves unfinished is told at once,
// kept in localStorage meanwhile, and tried again.
//
// While nothing on the screen can change the program pauses its frames; every input here wakes it.

window.murkshoal = {steps: 0, frames: 0, ready: false, copying: false, asleep: false};

var web = (function () {
  'use strict';
  const FOLDER = '/murkshoal';
  const LOCK = 'murkshoal-files';
  const LOCK_NOTICE_MS = 1000;  // a reload may find the old page still holding the lock a moment
  const WAITING = 'Murk Shoal is open in another tab, which keeps the game. Close that tab and the game ' +
                  'goes on here.';

  const element = (id) => document.getElementById(id);
  let program = 0;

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

  // ---- sleep: the program's frames pause while nothing can change; any input wakes them ----

  function wake() {
    window.murkshoal.asleep = false;
    if (program) _web_wake(program);
  }

  // ---- notices: one box, the newest of those whose causes stand ----
  //
  // Each notice has a kind, and a newer one of the same kind replaces it. The program's kinds:
  // 'action' (what the player asked for did not happen), 'waits' (a game waits to be played to its
  // end), 'save' (the save could not be written), 'program' (the page cannot draw). The page's:
  // 'tab' (another tab keeps the files, or storage cannot be used here), 'storage' (a copy to the
  // browser's storage failed), 'input' (told of something found at start or in a file: it goes
  // at the player's next key, touch or control). The box shows the newest; when it goes, the one
  // before it shows again. A notice may offer one action, a button beside its words.

  const notices = new Map();  // kind -> {text, action: {label, run} or null}, oldest first

  function showNotice() {
    let shown = null;
    for (const told of notices.values()) shown = told;
    const text = element('notice');
    const action = element('notice-action');
    if (!text) return;
    text.textContent = shown ? shown.text : '';
    action.hidden = !(shown && shown.action);
    if (shown && shown.action) action.textContent = shown.action.label;
  }
  function notice(text, kind, action) {
    kind = kind || 'input';
    notices.delete(kind);
    if (text) notices.set(kind, {text, action: action || null});
    showNotice();
  }
  function withdraw(kind) {
    if (notices.delete(kind)) showNotice();
  }
  function runNoticeAction() {
    let shown = null;
    for (const told of notices.values()) shown = told;
    if (shown && shown.action) shown.action.run();
  }
  // The player did something: a notice of something found earlier is over.
  function playerMoved() {
    withdraw('input');
  }

  // ---- storage: IndexedDB under /murkshoal, written by one tab only ----

  const COPY_LIMIT_MS = 4000;  // a copy not done by then has failed, whatever comes of it later
  const RETRY_MS = [3000, 6000, 12000, 30000, 60000];  // a failed copy is tried again after these
  const TIMED_OUT = {name: 'TimeoutError', message: 'the browser\'s storage did not answer within ' +
                     COPY_LIMIT_MS / 1000 + ' seconds'};

  let writable = true;
  let syncing = false;
  let syncAgain = false;
  let syncsStarted = 0;
  let storageFailed = false;  // the last copy failed: leaving the page tries again
  let retries = 0;            // failed copies in a row
  let retryTimer = 0;

  // window.murkshoal.copying: a copy to storage runs or waits to (the page's tests wait for it).
  function showCopying() { window.murkshoal.copying = syncing || syncAgain; }

  // IDBFS listens for a failed request but not for an aborted transaction, and a storage that is
  // full aborts the commit: the sync's callback would never come. Every transaction it opens is
  // watched here, and the sync that was running when it was opened (`syncDone`) is ended by its
  // abort.
  let syncDone = null;
  function watchAborts() {
    const getDB = IDBFS.getDB;
    const watched = new WeakSet();
    IDBFS.getDB = (name, callback) => getDB(name, (err, db) => {
      if (db && !watched.has(db)) {
        watched.add(db);
        const open = db.transaction.bind(db);
        db.transaction = function () {
          const transaction = open.apply(null, arguments);
          const owner = syncDone;
          transaction.addEventListener('abort', () => {
            if (owner) owner(transaction.error || new Error('the browser aborted the copy'));
          });
          return transaction;
        };
      }
      callback(err, db);
    });
  }

  // FS.syncfs, whose `done(err)` comes once: when it finishes, when its transaction aborts, or
  // with TIMED_OUT after `limitMs` (a late answer is then dropped).
  function syncfsWithin(populate, limitMs, done) {
    let over = false;
    const finish = (err, ownAnswer) => {
      if (over) return;
      over = true;
      clearTimeout(limit);
      if (syncDone === finish) syncDone = null;
      // FS counts the syncs in flight until their answer, which an abort never gives: one ended
      // here is counted out, or every later one would be taken for two at once.
      if (!ownAnswer && FS.syncFSRequests > 0) --FS.syncFSRequests;
      done(err || null);
    };
    const limit = setTimeout(() => finish(TIMED_OUT), limitMs);
    syncDone = finish;
    try {
      FS.syncfs(populate, (err) => finish(err, true));
    } catch (err) {
      finish(err, true);
    }
  }

  function sync() {
    if (!writable) return;
    if (syncing) { syncAgain = true; showCopying(); return; }
    clearTimeout(retryTimer);
    syncing = true;
    showCopying();
    const id = ++syncsStarted;
    syncfsWithin(false, COPY_LIMIT_MS, (err) => {
      syncing = false;
      if (err) {
        copyFailed(err);
      } else {
        storageFailed = false;
        retries = 0;
        withdraw('storage');
        dropJournal(id);
      }
      if (syncAgain) { syncAgain = false; sync(); }
      showCopying();
    });
  }

  // The copy failed: logged, kept in localStorage until a copy succeeds, told, and tried again.
  function copyFailed(err) {
    storageFailed = true;
    const reason = errorText(err).replace(/\.+$/, '');
    if (program) withString(reason, (p) => _web_storageFailed(program, p));
    const kept = writeJournal();
    const full = err && err.name === 'QuotaExceededError';
    // Short enough for two lines of the notice's box beside the controls.
    let text;
    if (kept) {
      text = (full ? 'Your browser refused to keep the game: its storage is full.'
              : err === TIMED_OUT ? 'Your browser\'s storage did not answer.' : 'Your browser refused to keep the game.') +
             ' A copy is kept for now: download the game to keep it.';
    } else {
      text = (full ? 'Your browser\'s storage is full, even for a copy'
              : err === TIMED_OUT ? 'Your browser\'s storage did not answer, and no copy fits'
              : 'Your browser refused to keep the game, and no copy fits') +
             ': the game cannot be kept. Download it to keep it.';
    }
    notice(text, 'storage', {label: 'Download the game', run: () => { if (program) _web_download(program); }});
    clearTimeout(retryTimer);
    retryTimer = setTimeout(sync, RETRY_MS[Math.min(retries++, RETRY_MS.length - 1)]);
  }

  // ---- the journal: the files as a closing page leaves them ----
  //
  // A page being closed or reloaded cannot wait for IndexedDB, whose copy may then never finish;
  // and a copy the browser refused leaves IndexedDB without the game. What leaving saved is also
  // put in localStorage at once, in one item (written whole or not at all), and so is what a
  // failed copy could not keep; the next start puts it back over what IndexedDB holds, then drops
  // it once IndexedDB has it too. The item names each of the files, with its bytes in base64 or
  // with null for a file that was absent (a game that ended keeps no save), which is then removed:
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

  // The files as they stand now, put in localStorage until a copy that starts after this one has
  // succeeded: as the page is left with a copy unfinished or failed, and at once when a copy
  // fails. False (logged) when localStorage refused them too.
  function writeJournal() {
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
      return true;
    } catch (err) {
      console.log('The files could not be put in localStorage: ' + errorText(err));
      return false;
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
      notice('The copy kept as the page last closed was damaged and is not used: the game goes on as the ' +
             'browser\'s storage holds it.', 'input');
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
      const told = setTimeout(() => notice(WAITING, 'tab'), LOCK_NOTICE_MS);
      navigator.locks.request(LOCK, () => {
        clearTimeout(told);
        withdraw('tab');
        done(true);
        return new Promise(() => {});  // never let go while the page lives
      }).catch((err) => {  // locks refused to this page (a sandboxed frame): it plays without saving
        clearTimeout(told);
        console.log('The browser refused this page a lock on its files: ' + errorText(err));
        notice('The browser does not let this page keep the game to itself: this tab plays but does not save.', 'tab');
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

  // The file system's rename over a file leaves the file it replaced findable by its name (it is
  // never taken out of the table of names): once the new file is removed, the old one comes back.
  // A game that ended deleted its save, and an earlier save stood there again, a game "waiting".
  // The file replaced goes with the rename.
  function renameReplaces() {
    const rename = FS.rename;
    FS.rename = (oldPath, newPath) => {
      let replaced = null;
      try { replaced = FS.lookupPath(newPath).node; } catch (err) { /* nothing there yet */ }
      rename(oldPath, newPath);
      if (replaced && FS.lookupPath(newPath).node !== replaced) FS.destroyNode(replaced);
    };
  }

  const READ_LIMIT_MS = 15000;  // the files read at start: a storage that never answers is none

  function mountFiles(done) {
    try {
      FS.mkdir(FOLDER);
      FS.mount(IDBFS, {}, FOLDER);
      watchAborts();
    } catch (err) {
      writable = false;
      console.log('The browser\'s storage cannot be used here: ' + errorText(err));
      notice('The browser\'s storage cannot be used here: the game lasts as long as this page.', 'tab');
      done();
      return;
    }
    takeLock((owner) => {
      if (!owner) {
        writable = false;
        if (!notices.has('tab')) {
          notice('Murk Shoal is open in another tab: this tab plays but does not save. Close the other tab and ' +
                 'reload this one to play on here.', 'tab');
        }
      }
      syncfsWithin(true, READ_LIMIT_MS, (err) => {
        if (err) {
          writable = false;
          console.log('The browser\'s storage cannot be read: ' + errorText(err));
          notice('The browser\'s storage cannot be read: the game lasts as long as this page.', 'tab');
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
  // The program's key tables as it told them (web_platform.cpp): per table, per entry, the codes
  // of its keys in order. The first is the one the page's own buttons and gestures press.
  const keyTables = [[], [], []];
  // What the page's own buttons, taps and swipes press, by name (web_platform.cpp, kPageActions):
  // the place of each in the tables above.
  const keyActions = new Map();

  function keyId(code) {
    if (!keyIds.has(code)) keyIds.set(code, keyIds.size);
    return keyIds.get(code);
  }
  function keyAction(name, table, entry) { keyActions.set(name, [table, entry]); }
  function keyTable(code, table, entry) {
    const codes = keyTables[table] && (keyTables[table][entry] = keyTables[table][entry] || []);
    if (codes && !codes.includes(code)) codes.push(code);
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
      wake();
      _web_keyEvent(keysTo, id, TYPED_NOTHING, KEY_UP);
      return;
    }
    if (e.target && e.target.id === 'seed') return;  // typing a seed
    // The browser's own shortcuts; AltGr, which some systems report as Ctrl and Alt, types.
    if ((e.ctrlKey || e.metaKey || e.altKey) && !(e.getModifierState && e.getModifierState('AltGraph'))) return;
    wake();
    if (!e.repeat) playerMoved();
    if (_web_keyEvent(keysTo, id, typedBy(e), e.repeat ? KEY_REPEAT : KEY_DOWN)) e.preventDefault();
  }

  // The codes of an action's keys; none for an action the program did not tell.
  function actionCodes(name) {
    const place = keyActions.get(name);
    return (place && keyTables[place[0]][place[1]]) || [];
  }
  // The first key of an action, as the page's buttons and gestures press it; undefined for an
  // action the program did not tell.
  function actionKey(name) { return actionCodes(name)[0]; }
  // A key pressed on the page's own buttons or by a gesture, by its code: into the same queue as
  // the keyboard's presses, read by its place (no character typed), so that it is recorded as the
  // key it stands for.
  function pressKey(code) {
    if (code === undefined || !program || !keysTo) return;
    wake();
    playerMoved();
    _web_keyEvent(keysTo, keyId(code), TYPED_UNKNOWN, KEY_DOWN);
  }
  function releaseKey(code) {
    if (code === undefined || !program || !keysTo) return;
    wake();
    _web_keyEvent(keysTo, keyId(code), TYPED_NOTHING, KEY_UP);
  }
  // A key pressed and let go at once, as a quick tap on the keyboard.
  function tapKey(code) {
    pressKey(code);
    releaseKey(code);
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

  // ---- touch: a tap on the canvas and a swipe across it ----
  //
  // A tap is a click there (travel to a remembered cell, a replay's jump), unless it is on the
  // diver, where it is the wait key; on the title it is the wait key too (any game key begins), and
  // over the help or the history it is Escape (any key closes them): the program says which
  // (web_tap). A swipe is the direction key of its way, in eight: an arrow, or a diagonal key.

  const TAP_PX = 12;    // a touch that moved less than this (CSS pixels) is a tap ...
  const SWIPE_PX = 24;  // ... one that moved at least this, a swipe
  const SWIPES = [  // by eighth of a turn from east, clockwise on the screen
    'right', 'down-right', 'down', 'down-left', 'left', 'up-left', 'up', 'up-right'];
  let touchAt = null;  // {id, x, y} of the touch on the canvas, if one is down

  function onTouchDown(e) {
    if (e.pointerType === 'mouse' || !e.isPrimary) return;
    e.preventDefault();  // no mouse events after it, no scrolling
    wake();
    touchAt = {id: e.pointerId, x: e.clientX, y: e.clientY};
    try { e.currentTarget.setPointerCapture(e.pointerId); } catch (err) { /* the touch is already gone */ }
  }
  function onTouchUp(e) {
    if (!touchAt || e.pointerId !== touchAt.id) return;
    const start = touchAt;
    touchAt = null;
    if (!program) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    const length = Math.hypot(dx, dy);
    if (length < TAP_PX) {
      const at = canvasPoint({clientX: start.x, clientY: start.y});
      if (!at) return;
      const kind = _web_tap(program, at[0], at[1]);
      if (kind === 1) tapKey(actionKey('wait'));
      else if (kind === 2) tapKey(actionKey('escape'));
      else { wake(); playerMoved(); clickAt = at; }
    } else if (length >= SWIPE_PX) {
      const eighth = Math.round(Math.atan2(dy, dx) / (Math.PI / 4));
      tapKey(actionKey(SWIPES[(eighth + 8) % 8]));
    }
  }

  // ---- the bar: the game's keys as buttons, for a screen without a keyboard ----
  //
  // Each button presses the first key of its action while it is held, so a touch is exactly that
  // key, read and recorded as the keyboard's: [label, action]. While a replay plays, the bar holds
  // the replay's keys instead.
  const GAME_BAR = [
    ['dive', 'dive'], ['rise', 'rise'], ['pick up', 'pick up'], ['drop', 'drop'], ['use', 'use'],
    ['wait', 'wait'], ['explore', 'explore'], ['Esc', 'escape'], ['help', 'help'], ['history', 'history'],
    ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4'], ['5', '5']];
  const REPLAY_BAR = [
    ['pause', 'pause'], ['slower', 'slower'], ['faster', 'faster'], ['turn back', 'turn back'],
    ['turn on', 'turn on'], ['100 back', 'page back'], ['100 on', 'page on'], ['start', 'first'],
    ['end', 'last'], ['fathom back', 'fathom back'], ['fathom on', 'fathom on'], ['death', 'death'],
    ['help', 'help'], ['stop', 'stop']];
  // The key a button shows under its name, from the key's code.
  const KEY_NAMES = {Period: '.', Escape: 'Esc', Slash: '?', Space: 'space', Equal: '+', Minus: '-',
                     ArrowLeft: '\u2190', ArrowRight: '\u2192', PageUp: 'PgUp', PageDown: 'PgDn',
                     BracketLeft: '[', BracketRight: ']'};
  const keyName = (code) => KEY_NAMES[code] || code.replace(/^Key|^Digit/, '').toLowerCase();

  function fillBar(holder, buttons) {
    for (const entry of buttons) {
      const label = entry[0];
      const codes = actionCodes(entry[1]);
      if (!codes.length) continue;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.code = codes[0];
      button.dataset.label = label;
      if (keyName(codes[0]).toLowerCase() !== label.toLowerCase()) {
        const hint = document.createElement('small');
        hint.textContent = keyName(codes[0]);
        button.appendChild(hint);
      }
      const code = codes[0];
      let held = null;
      button.addEventListener('pointerdown', (e) => {
        e.preventDefault();  // keeps the focus (and the keys) where they were
        if (held !== null) return;
        held = e.pointerId;
        try { button.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ }
        pressKey(code);
      });
      const letGo = (e) => {
        if (held !== e.pointerId) return;
        held = null;
        releaseKey(code);
      };
      button.addEventListener('pointerup', letGo);
      button.addEventListener('pointercancel', letGo);
      button.addEventListener('contextmenu', (e) => e.preventDefault());
      holder.appendChild(button);
    }
  }

  // ---- the canvas: the picture at the program's scale, placed on whole pixels of the screen ----

  let shown = [960, 690];  // the size the program asked for, in the screen's own pixels

  // The stage's free area in the screen's own pixels (CSS pixels times the device's ratio).
  function stageArea() {
    const r = element('stage').getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    // The whole screen pixels inside it: a side between two pixels loses the one it cuts.
    const span = (a, b) => Math.max(0, Math.floor(b * ratio + 1e-6) - Math.ceil(a * ratio - 1e-6));
    return {rect: r, ratio, width: span(r.left, r.right), height: span(r.top, r.bottom)};
  }

  // The screen pixel from `first` to `last` nearest to `wanted` that the page's layout can name
  // exactly (it counts in 64ths of a CSS pixel: at 3 screen pixels to one, only every third is),
  // so that the canvas's corner lies on it and no row of the picture is drawn twice or lost.
  function exactPixel(wanted, first, last, ratio) {
    for (let k = 0; k <= 64; ++k) {
      for (const at of [wanted - k, wanted + k]) {
        const units = at / ratio * 64;
        if (at >= first && at <= last && Math.abs(units - Math.round(units)) < 1e-6) return at;
      }
    }
    return wanted;
  }

  // Centres the canvas on the stage at the size asked for, its corner on a whole screen pixel; a
  // size the stage cannot hold (the page zoomed so far that even scale 1 does not fit) is shrunk to fit.
  function placeCanvas() {
    const canvas = element('screen');
    const area = stageArea();
    if (area.width <= 0 || area.height <= 0) return;
    const fit = Math.min(1, area.width / shown[0], area.height / shown[1]);
    const w = Math.floor(shown[0] * fit), h = Math.floor(shown[1] * fit);
    // In screen pixels of the page: the stage's corner may lie between two.
    const x0 = Math.ceil(area.rect.left * area.ratio - 1e-6), y0 = Math.ceil(area.rect.top * area.ratio - 1e-6);
    const slackX = area.width - w, slackY = area.height - h;
    const x = exactPixel(x0 + Math.floor(slackX / 2), x0, x0 + Math.max(slackX, 0), area.ratio);
    const y = exactPixel(y0 + Math.floor(slackY / 2), y0, y0 + Math.max(slackY, 0), area.ratio);
    canvas.style.left = (x / area.ratio - area.rect.left) + 'px';
    canvas.style.top = (y / area.ratio - area.rect.top) + 'px';
    canvas.style.width = (w / area.ratio) + 'px';
    canvas.style.height = (h / area.ratio) + 'px';
  }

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
      playerMoved();
      _web_download(program);
    });
    element('notice-action').addEventListener('click', (e) => {
      e.currentTarget.blur();
      runNoticeAction();
    });
    // A recording chosen in a file control is handed to `call` at a path of the page's own, with
    // the file's name as the player chose it.
    const opened = (id, call) => {
      const input = element(id);
      if (!input) return;
      input.addEventListener('change', () => {
        const file = input.files && input.files[0];
        if (!file) return;
        playerMoved();
        file.arrayBuffer().then((buffer) => {
          const name = file.name.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 100) || 'recording.rec';
          try { FS.mkdir('/opened'); } catch (err) { /* there already */ }
          const path = '/opened/' + name;
          FS.writeFile(path, new Uint8Array(buffer));
          withString(path, (p) => withString(file.name.slice(0, 100), (n) => call(program, p, n)));
          FS.unlink(path);
        }, (err) => {
          console.log('The file ' + file.name + ' could not be read: ' + errorText(err));
          notice('That file could not be read.', 'input');
        });
        input.value = '';
        input.blur();
      });
    };
    opened('open', (p, path, name) => _web_openReplay(p, path, name));
    opened('continue', (p, path) => _web_continue(p, path));
    // Give up is the key q, pressed as the keyboard presses it: the game asks on its status line
    // and a second press (of the control or of q) gives the game up.
    const giveUp = element('giveup');
    if (giveUp) giveUp.addEventListener('click', (e) => {
      e.currentTarget.blur();
      tapKey(actionKey('give up'));
    });
    const start = () => {
      playerMoved();
      withString(element('seed').value.trim(), (p) => _web_startSeed(program, p));
    };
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
    window.addEventListener('blur', () => {
      if (keysTo) _web_keysLetGo(keysTo);
      wake();
    });
    window.addEventListener('mousemove', (e) => {
      pointerAt = canvasPoint(e);
      wake();
    });
    window.addEventListener('resize', () => {
      placeCanvas();
      wake();
    });
    // The stage changes with the window, and also when the controls above it wrap anew (the
    // font come, a control's words changed): the picture is placed again and the program asked.
    if (window.ResizeObserver) new ResizeObserver(() => { placeCanvas(); wake(); }).observe(element('stage'));
    const canvas = element('screen');
    canvas.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      clickAt = canvasPoint(e);
      wake();
      playerMoved();
    });
    canvas.addEventListener('pointerdown', onTouchDown);
    canvas.addEventListener('pointerup', onTouchUp);
    canvas.addEventListener('pointercancel', () => { touchAt = null; });
    // A touch screen gets the bar of keys from the start, so that it never changes the picture's scale.
    if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) document.body.classList.add('touch');
  }

  // ---- start: the files and the font first, then the program's main ----

  const query = new URLSearchParams(location.search);
  if (query.has('seed')) Module['arguments'] = ['--seed', query.get('seed')];
  Module['preRun'] = (Module['preRun'] || []).concat([() => {
    performance.mark('murkshoal-prerun');
    renameReplaces();
    addRunDependency('murkshoal-files');
    mountFiles(() => { performance.mark('murkshoal-files'); removeRunDependency('murkshoal-files'); });
    addRunDependency('murkshoal-sheet');
    loadSheet(() => { performance.mark('murkshoal-sheet'); removeRunDependency('murkshoal-sheet'); });
    listen();
  }]);

  // What the program calls (web_platform.cpp, web_main.cpp).
  return {
    keyId,
    keyTable,
    keyAction,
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
    // The page's free area for the canvas, in the screen's own pixels: the stage between the
    // controls and the bar, whatever the notice says.
    available(wh) {
      const area = stageArea();
      putPair(wh, area.width, area.height);
    },
    // The canvas holds the picture in the screen's own pixels, shown one for one where the stage
    // holds it (placeCanvas).
    setCanvas(w, h) {
      const canvas = element('screen');
      const ratio = window.devicePixelRatio || 1;
      canvas.width = w;
      canvas.height = h;
      shown = [w, h];
      placeCanvas();
    },
    // A whole frame composed by the game in the virtual screen's pixels, RGBA, put in one call and
    // drawn on the canvas: scaled `scale` times with no smoothing, or, `reduced`, drawn so into a
    // picture of its own and that picture reduced onto the canvas with linear filtering.
    put(pixels, w, h, scale, reduced) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4);
      frameCanvas = sized(frameCanvas, w, h);
      frameCanvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
      const onto = canvasContext();
      const canvas = element('screen');
      let from = frameCanvas;
      if (reduced) {
        bigCanvas = sized(bigCanvas, w * scale, h * scale);
        const big = bigCanvas.getContext('2d', {alpha: false});
        big.imageSmoothingEnabled = false;
        big.drawImage(frameCanvas, 0, 0, w * scale, h * scale);
        from = bigCanvas;
      }
      onto.imageSmoothingEnabled = reduced !== 0;
      onto.imageSmoothingQuality = 'low';  // linear: between two texels, never more
      onto.drawImage(from, 0, 0, canvas.width, canvas.height);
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
        if (writable && (syncing || syncAgain || storageFailed)) writeJournal();
      };
      program = p;
      fillBar(element('game-keys'), GAME_BAR);
      fillBar(element('replay-keys'), REPLAY_BAR);
      wireControls();
      document.body.classList.remove('waiting');
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') left(); else _web_pageShown(program);
      });
      window.addEventListener('pagehide', left);
    },
    frameDone(steps, frames, asleep) {
      const state = window.murkshoal;
      state.steps = steps;
      state.frames = frames;
      state.ready = frames > 0;
      state.asleep = asleep !== 0;
    },
    replaying(on) {
      element('game-keys').classList.toggle('hidden', !!on);
      element('replay-keys').classList.toggle('hidden', !on);
    },
    notice,
    withdraw,
    sync,
    // The program's frames run again: the page's own inputs call this, and so may a script that
    // changed the page's files behind the program's back (the program sees it in a frame).
    wake,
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
