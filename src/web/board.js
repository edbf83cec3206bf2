// The page's board panel: today's sea for everyone, and, when the page is served by a board
// (murkshoal-board), the day's ranking and the submission of every daily game that ends here.
//
// It works through the page's own controls and files, so that the game never learns of it: today's
// sea is started through the Seed control (under the rule of --seed), a finished game is read from
// the recordings the game keeps under /murkshoal/recordings, and a run of the board is replayed
// through the "Replay a recording" control. Everything shown from the board is set as text.
//
// localStorage holds the player's name, the secret token (made here once, at random) and the
// names of the recordings already taken by the board; a submission that fails for the network
// stays pending and is tried again, so that no finished game is lost to a dropped connection.

(function () {
  'use strict';
  const FOLDER = '/murkshoal/recordings';
  const NAME = 'murkshoal-board-name';
  const TOKEN = 'murkshoal-board-token';
  const SENT = 'murkshoal-board-sent';  // {recording file name: the board's answer}
  const RETRY_MS = 15000;
  const LOOK_MS = 1000;
  const REFRESH_MS = 30000;  // the ranking read again while the page is shown: others submit too

  const panel = document.getElementById('board');
  if (!panel) return;
  window.murkshoalBoard = {served: false, submitted: 0, status: ''};

  // ---- elements, made here and filled with text only ----

  function make(tag, props, children) {
    const el = document.createElement(tag);
    Object.assign(el, props || {});
    for (const child of children || []) el.appendChild(child);
    return el;
  }
  const today = make('button', {id: 'board-today', type: 'button', textContent: 'Today\'s sea'});
  const status = make('span', {id: 'board-status', role: 'status'});
  const nameInput = make('input', {id: 'board-name', type: 'text', maxLength: 24, autocomplete: 'nickname',
                                    placeholder: 'your name on the board'});
  const saveName = make('button', {id: 'board-save', type: 'button', textContent: 'Use this name'});
  const daySelect = make('select', {id: 'board-day'});
  const table = make('table', {id: 'board-ranking'});
  const nameLine = make('div', {className: 'line', hidden: true}, [make('label', {textContent: 'Name '}), nameInput, saveName]);
  const dayLine = make('div', {className: 'line', hidden: true}, [make('span', {textContent: 'The board of '}), daySelect]);
  panel.appendChild(make('div', {className: 'line'}, [today, status]));
  panel.appendChild(nameLine);
  panel.appendChild(dayLine);
  panel.appendChild(table);

  function say(text) {
    status.textContent = text;
    window.murkshoalBoard.status = text;
  }

  // Keys typed into the name go to the name, not to the game beneath.
  for (const type of ['keydown', 'keyup']) nameInput.addEventListener(type, (e) => e.stopPropagation());

  const store = {
    get(key) { try { return localStorage.getItem(key); } catch (err) { return null; } },
    set(key, value) { try { localStorage.setItem(key, value); } catch (err) { /* no storage: nothing kept */ } },
  };
  function sent() {
    try { return JSON.parse(store.get(SENT) || '{}') || {}; } catch (err) { return {}; }
  }
  function token() {
    let t = store.get(TOKEN);
    if (!t || !/^[0-9a-f]{64}$/.test(t)) {
      const bytes = new Uint8Array(32);
      crypto.getRandomValues(bytes);
      t = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      store.set(TOKEN, t);
    }
    return t;
  }
  const NAME_RULE = /^[A-Za-z0-9_-](?:[A-Za-z0-9_-]| (?! ))*$/;
  function validName(name) { return name.length >= 1 && name.length <= 24 && NAME_RULE.test(name) && !name.endsWith(' '); }

  // ---- today's sea, from the core (sys/daily.h) ----

  const runtime = () => typeof _web_dailySeed === 'function' && window.murkshoal && window.murkshoal.ready;
  today.addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (!runtime()) return;
    const seed = _web_dailySeed(Date.now() / 1000) >>> 0;
    const field = document.getElementById('seed');
    const start = document.getElementById('start');
    if (!field || !start) return;
    field.value = String(seed);
    start.click();
  });

  // ---- the board: only when the page was served by one ----

  let board = null;  // /api/days's answer
  let pending = [];  // recordings waiting to be taken
  let retryAt = 0;
  let nameRefused = '';  // a name the board gave to another player's token: nothing goes under it
  const notDaily = new Set();  // recordings read once and found to be of no daily sea it takes

  function getJson(path) {
    return fetch(path, {cache: 'no-store'}).then((r) => {
      const type = r.headers.get('Content-Type') || '';
      if (!type.startsWith('application/json')) throw new Error('not a board');
      return r.json();
    });
  }

  function showDay(day) {
    getJson('api/days/' + encodeURIComponent(day) + '?limit=100').then((answer) => {
      table.replaceChildren();
      const head = make('tr', {}, ['#', 'name', 'result', '$', 'fathoms', 'turns', 'restores'].map(
        (t) => make('th', {textContent: t})));
      table.appendChild(make('thead', {}, [head]));
      const body = make('tbody');
      for (const row of answer.rows || []) {
        const cells = [row.rank, row.name, row.result, row.doubloons, row.deepest, row.turns, row.restores].map(
          (v) => make('td', {textContent: String(v)}));
        const tr = make('tr', {title: 'Replay run ' + row.id}, cells);
        tr.dataset.run = String(row.id);
        tr.addEventListener('click', () => replay(row.id));
        body.appendChild(tr);
      }
      if (!(answer.rows || []).length) body.appendChild(make('tr', {}, [make('td', {colSpan: 7, textContent: 'No runs yet.'})]));
      table.appendChild(body);
    }, (err) => say('The board could not be read (' + err.message + ').'));
  }

  function listDays() {
    const days = new Set([board.today, board.yesterday]);
    for (const d of board.days || []) days.add(d.day);
    const chosen = daySelect.value || board.today;
    daySelect.replaceChildren();
    for (const day of Array.from(days).sort().reverse()) daySelect.appendChild(make('option', {value: day, textContent: day}));
    daySelect.value = chosen;
  }
  daySelect.addEventListener('change', () => showDay(daySelect.value));

  // A run of the board played in the page, through the page's own "Replay a recording".
  function replay(id) {
    fetch('api/runs/' + id + '.rec').then((r) => {
      if (!r.ok) throw new Error('the board answered ' + r.status);
      return r.arrayBuffer();
    }).then((buffer) => {
      const open = document.getElementById('open');
      const files = new DataTransfer();
      files.items.add(new File([buffer], 'run-' + id + '.rec', {type: 'application/octet-stream'}));
      open.files = files.files;
      open.dispatchEvent(new Event('change'));
      window.scrollTo(0, 0);  // the game's screen, where the replay plays
    }, (err) => say('Run ' + id + ' could not be fetched (' + err.message + ').'));
  }

  // The finished games of a daily sea of today or yesterday kept by the game, not yet taken.
  function finishedDailyGames() {
    let names = [];
    try { names = FS.readdir(FOLDER); } catch (err) { return []; }
    const done = sent();
    const todayNumber = Math.floor(Date.now() / 86400000);
    const found = [];
    for (const name of names) {
      if (!/-(died|escaped)\.rec$/.test(name) || done[name] || notDaily.has(name)) continue;
      let bytes;
      try { bytes = FS.readFile(FOLDER + '/' + name); } catch (err) { continue; }
      if (bytes.length < 13) continue;
      const seed = (bytes[9] | bytes[10] << 8 | bytes[11] << 16 | bytes[12] << 24) >>> 0;  // after the size and "MSRC" v
      const day = _web_dailyDay(seed);
      if (day === todayNumber || day === todayNumber - 1) found.push({name, bytes});
      else notDaily.add(name);
    }
    return found;
  }

  function submit(game) {
    const name = store.get(NAME);
    return fetch('api/runs', {
      method: 'POST',
      headers: {'X-Player-Name': name, 'Authorization': 'Bearer ' + token(), 'Content-Type': 'application/octet-stream'},
      body: game.bytes,
    }).then((r) => r.json().then((answer) => ({status: r.status, answer})));
  }

  function look() {
    if (!runtime()) return;
    pending = finishedDailyGames();
    if (!pending.length || Date.now() < retryAt) return;
    const name = store.get(NAME);
    if (!name) {
      say('A daily game has ended: choose your name on the board to submit it.');
      return;
    }
    if (name === nameRefused) return;  // the player is told, and chooses another
    const game = pending[0];
    retryAt = Date.now() + RETRY_MS;  // one at a time; a failure waits before it is tried again
    submit(game).then(({status, answer}) => {
      if (status === 429 || status === 503 || status >= 500) {
        say('The board is busy; the game is kept and submitted again shortly.');
        return;
      }
      if (status === 403) {
        // The name is another player's: the game is kept, to go under the name chosen next.
        nameRefused = name;
        retryAt = 0;
        say(String(answer.reason || 'The board refused the name.') + ' Choose another name: the game is kept and submitted under it.');
        return;
      }
      const done = sent();
      done[game.name] = {status, id: answer.id || null};
      store.set(SENT, JSON.stringify(done));
      retryAt = 0;
      if (answer.accepted) {
        window.murkshoalBoard.submitted += 1;
        say('Your daily game is on the board: rank ' + answer.rank + ' of ' + answer.day + '.');
        refresh();
      } else {
        say(String(answer.reason || 'The board refused the game.'));
      }
    }, (err) => say('The board could not be reached (' + err.message + '); the game is kept and submitted again later.'));
  }

  function refresh() {
    getJson('api/days').then((answer) => {
      board = answer;
      listDays();
      showDay(daySelect.value || board.today);
    }, () => {});
  }

  saveName.addEventListener('click', (e) => {
    e.currentTarget.blur();
    const name = nameInput.value.trim();
    if (!validName(name)) {
      say('A name is 1 to 24 of the letters A to Z (either case), digits, spaces, - and _.');
      return;
    }
    if (name === nameRefused) {
      say('The name ' + name + ' belongs to another player: choose another.');
      return;
    }
    store.set(NAME, name);
    say('Your games of the daily sea go to the board as ' + name + '.');
    retryAt = 0;
    look();
  });

  getJson('api/days').then((answer) => {
    board = answer;
    window.murkshoalBoard.served = true;
    nameLine.hidden = false;
    dayLine.hidden = false;
    nameInput.value = store.get(NAME) || '';
    listDays();
    showDay(board.today);
    setInterval(look, LOOK_MS);
    setInterval(() => { if (!document.hidden) refresh(); }, REFRESH_MS);
  }, () => { /* a page served by no board: today's sea alone */ });
})();
