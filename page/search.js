// The search page of a tree of modern pages: finds files by the words typed, in their names,
// folders and tags, over the index that search-index.js sets (see page/search_index.h).
// Every text of the index is shown through textContent and every address is built by
// percent-encoding, so no name or tag can change what the page means.
'use strict';
(function () {
  const doc = document;
  const form = doc.getElementById('search');
  const box = doc.getElementById('q');
  const status = doc.getElementById('status');
  const table = doc.getElementById('results');
  const tbody = table.tBodies[0];
  const say = status.dataset;
  const german = doc.documentElement.lang === 'de';
  const LIMIT = 300;
  const RS = '\x1e';
  const FS = '\x1f';
  // The sound kinds of the pages, by the ending of a name: their picture, and whether a
  // browser plays them.
  const KINDS = new Map();
  for (const kind of (table.dataset.kinds || '').split(' ')) {
    const [ending, picture, playable] = kind.split(':');
    if (ending) KINDS.set(ending, { picture, playable: playable === '1' });
  }

  const index = window.tambloIndex;
  if (!index || index.v !== 1 || !Array.isArray(index.folders)) {
    status.textContent = say.missing;
    return;
  }

  // Case and accents left out: "Björk" and "BJORK" both read "bjork". Letters that carry
  // their stroke inside (ł, ø) and ligatures have no decomposition of their own.
  const EXTRA = {
    'ß': 'ss', 'æ': 'ae', 'œ': 'oe', 'ø': 'o', 'ł': 'l', 'đ': 'd', 'ð': 'd', 'þ': 'th',
    'ħ': 'h', 'ı': 'i', 'ŧ': 't', 'ſ': 's', 'ς': 'σ',
  };
  const EXTRA_RE = /[ßæœøłđðþħıŧſς]/g;
  function fold(s) {
    return s.toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(EXTRA_RE, (c) => EXTRA[c]);
  }

  // The index, read once into flat arrays: NAMES records joined into one string (and its
  // folded copy, which the search scans), FACTS likewise, a folder for each file.
  const folders = index.folders;
  const folderCount = folders.length;
  const folderParts = new Array(folderCount);
  const folderFolded = new Array(folderCount);
  const folderFirst = new Int32Array(folderCount + 1);
  const nameParts = [];
  const factParts = [];
  let files = 0;
  for (let i = 0; i < folderCount; i++) {
    const [parent, path, names, facts] = folders[i];
    const own = path === '' ? [] : String(path).split('/');
    folderParts[i] = parent >= 0 && parent < i ? folderParts[parent].concat(own) : own;
    folderFolded[i] = fold(folderParts[i].join('/'));
    folderFirst[i] = files;
    if (names !== '') {
      nameParts.push(names);
      factParts.push(facts);
      let n = 1;
      for (let k = names.indexOf(RS); k !== -1; k = names.indexOf(RS, k + 1)) n++;
      files += n;
    }
  }
  folderFirst[folderCount] = files;
  const names = nameParts.join(RS);
  const facts = factParts.join(RS);
  const folded = fold(names);
  nameParts.length = 0;
  factParts.length = 0;
  folders.length = 0;

  // Where each record begins; one past the last record's end at [files].
  function starts(s) {
    const out = new Int32Array(files + 1);
    let at = 0;
    for (let i = 0; i < files; i++) {
      out[i] = at;
      const end = s.indexOf(RS, at);
      at = end === -1 ? s.length + 1 : end + 1;
    }
    out[files] = s.length + 1;
    return out;
  }
  const nameStart = starts(names);
  const factStart = starts(facts);
  const foldStart = starts(folded);
  // Where the file name ends in the folded record: what lies beyond are its tags.
  const foldNameEnd = new Int32Array(files);
  const folderOf = new Int32Array(files);
  for (let f = 0; f < folderCount; f++) folderOf.fill(f, folderFirst[f], folderFirst[f + 1]);
  for (let i = 0; i < files; i++) {
    const end = foldStart[i + 1] - 1;
    const k = folded.indexOf(FS, foldStart[i]);
    foldNameEnd[i] = k === -1 || k > end ? end : k;
  }

  // Letters and digits make words; anything else ends them.
  const wordClass = new Uint8Array(65536);
  const LETTER = /[\p{L}\p{N}\p{M}]/u;
  function inWord(c) {
    if (c !== c) return false;  // NaN: past either end
    let k = wordClass[c];
    if (k === 0) {
      k = c >= 0xd800 && c < 0xe000 ? 1 : LETTER.test(String.fromCharCode(c)) ? 1 : 2;
      wordClass[c] = k;
    }
    return k === 1;
  }

  // How well a word found at `at` in `s` matches: 3 a whole word, 2 the start of one, 1 inside.
  function level(s, at, length) {
    const head = at === 0 || !inWord(s.charCodeAt(at - 1));
    if (!head) return 1;
    return inWord(s.charCodeAt(at + length)) ? 2 : 3;
  }
  // A file's value for a word: the best place it was found; tags count above the name, the
  // name above the folder, and a whole word above any part of one.
  const FOLDER = 0;
  const NAME = 1;
  const TAG = 2;
  const value = (lvl, where) => lvl * 3 + where;

  function bestIn(s, word) {
    let best = 0;
    for (let at = s.indexOf(word); at !== -1; at = s.indexOf(word, at + 1)) {
      best = Math.max(best, level(s, at, word.length));
      if (best === 3) break;
    }
    return best;
  }

  const wordValue = new Uint8Array(files);
  const score = new Uint16Array(files);

  // Fills wordValue for every file (or for `among` alone) with its value for `word`.
  function valueWord(word, among) {
    const folderValue = new Uint8Array(folderCount);
    for (let f = 0; f < folderCount; f++) {
      const lvl = bestIn(folderFolded[f], word);
      if (lvl) folderValue[f] = value(lvl, FOLDER);
    }
    if (among) {
      for (let k = 0; k < among.length; k++) {
        const i = among[k];
        let best = folderValue[folderOf[i]];
        const from = foldStart[i];
        const record = folded.slice(from, foldStart[i + 1] - 1);
        for (let at = record.indexOf(word); at !== -1; at = record.indexOf(word, at + 1)) {
          const v = value(level(record, at, word.length), from + at < foldNameEnd[i] ? NAME : TAG);
          if (v > best) best = v;
        }
        wordValue[i] = best;
      }
      return;
    }
    wordValue.fill(0);
    for (let f = 0; f < folderCount; f++) {
      if (folderValue[f]) wordValue.fill(folderValue[f], folderFirst[f], folderFirst[f + 1]);
    }
    let i = 0;
    for (let at = folded.indexOf(word); at !== -1; at = folded.indexOf(word, at + 1)) {
      while (foldStart[i + 1] <= at) i++;
      const v = value(level(folded, at, word.length), at < foldNameEnd[i] ? NAME : TAG);
      if (v > wordValue[i]) wordValue[i] = v;
    }
  }

  // The last search, whose matches bound those of a search that only adds to its words.
  let last = null;

  function narrows(words, before) {
    if (!before || words.length < before.words.length) return false;
    return before.words.every((w, k) => words[k].includes(w));
  }

  // The files that hold every word, best first (then in the tree's order), at most LIMIT of
  // them, and how many there are in all.
  function find(query) {
    const words = fold(query).split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) {
      last = null;
      return { shown: [], total: 0, words };
    }
    let among = null;
    if (narrows(words, last)) among = last.matches;
    for (let k = 0; k < words.length; k++) {
      // Few candidates are looked at one by one; else one scan of the whole index is faster.
      valueWord(words[k], among && among.length < files / 4 ? among : null);
      const kept = [];
      if (among) {
        for (const i of among) {
          const v = wordValue[i];
          if (!v) continue;
          score[i] = (k === 0 ? 0 : score[i]) + v;
          kept.push(i);
        }
      } else {
        for (let i = 0; i < files; i++) {
          const v = wordValue[i];
          if (!v) continue;
          score[i] = v;
          kept.push(i);
        }
      }
      among = kept;
    }
    const matches = among;
    last = { words, matches };
    // The best LIMIT by their score, counted out rather than sorted: scores are small.
    const counts = new Int32Array(words.length * 12 + 1);
    for (const i of matches) counts[score[i]]++;
    let bar = counts.length - 1;
    for (let taken = 0; bar > 0 && taken + counts[bar] < LIMIT; bar--) taken += counts[bar];
    const shown = [];
    let room = LIMIT;
    for (const i of matches) if (score[i] > bar) room--;
    for (const i of matches) {
      if (score[i] > bar) shown.push(i);
      else if (score[i] === bar && room > 0) {
        shown.push(i);
        room--;
      }
    }
    shown.sort((a, b) => score[b] - score[a] || a - b);
    return { shown, total: matches.length, words };
  }

  // Texts of the index as shown, and as parts of an address.
  function shownText(s) {
    if (s.indexOf('\x01') === -1) return s;
    return s.replace(/\x01([\ue000-\ue1ff])/g, (m, c) => {
      const k = c.charCodeAt(0);
      return k >= 0xe100 ? '\ufffd' : String.fromCharCode(0x2400 + (k - 0xe000));
    });
  }
  const hex = (n) => '%' + (n < 16 ? '0' : '') + n.toString(16).toUpperCase();
  function addressPart(s) {
    let out = '';
    for (let k = 0; k < s.length; k++) {
      const c = s.charCodeAt(k);
      if (c === 1 && k + 1 < s.length) {
        const m = s.charCodeAt(++k);
        out += hex(m >= 0xe100 ? m - 0xe100 : m - 0xe000);
      } else if (c >= 0xd800 && c < 0xdc00) {
        out += encodeURIComponent(s.slice(k, k + 2));
        k++;
      } else {
        const ch = s[k];
        out += /[A-Za-z0-9\-._~]/.test(ch) ? ch : encodeURIComponent(ch).replace(/[!'()*]/g,
          (x) => hex(x.charCodeAt(0)));
      }
    }
    return out;
  }
  // Addresses from this page, which lies in the asset folder at the tree's root.
  const folderAddress = (f) =>
    '../' + folderParts[f].map((p) => addressPart(p) + '/').join('') + 'Index.html';
  const fileAddress = (f, name) =>
    '../' + folderParts[f].map((p) => addressPart(p) + '/').join('') + addressPart(name);
  const folderShown = (f) => [index.root].concat(folderParts[f]).map(shownText).join('/');

  // Sizes and times as the folders' pages show them.
  const decimal = german ? ',' : '.';
  function group(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, german ? '.' : ',');
  }
  function humanSize(n) {
    if (n < 1000) return n + ' B';
    const units = ['kB', 'MB', 'GB', 'TB', 'PB', 'EB'];
    // n / d rounded half up; one decimal below 100 of the unit, none from there.
    const rounded = (d) => Math.floor(n / d) + (n % d >= d / 2 ? 1 : 0);
    let unit = 1000;
    let u = 0;
    while (rounded(unit) >= 1000 && u + 1 < units.length) {
      unit *= 1000;
      u++;
    }
    const tenths = rounded(unit / 10);
    const shown = tenths < 1000 ? Math.floor(tenths / 10) + decimal + (tenths % 10) : String(rounded(unit));
    return shown + ' ' + units[u];
  }
  const two = (n) => (n < 10 ? '0' : '') + n;
  function localTime(minutes) {
    const d = new Date(minutes * 60000);
    return d.getUTCFullYear() + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) +
      'T' + two(d.getUTCHours()) + ':' + two(d.getUTCMinutes());
  }
  function timeLength(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor(seconds / 60) % 60;
    const s = seconds % 60;
    return (h ? h + ':' + two(m) : String(m)) + ':' + two(s);
  }

  function cell(tr, className, text) {
    const td = doc.createElement('td');
    td.className = className;
    if (text) td.textContent = text;
    tr.appendChild(td);
    return td;
  }
  function link(parent, href, text) {
    const a = doc.createElement('a');
    a.href = href;
    a.textContent = text;
    parent.appendChild(a);
    return a;
  }

  // One listener for every play control: a control becomes the player of its file when used.
  tbody.addEventListener('click', (e) => {
    const button = e.target.closest('button.play');
    if (!button) return;
    const audio = doc.createElement('audio');
    audio.controls = true;
    audio.preload = 'none';
    audio.src = button.dataset.href;
    button.replaceWith(audio);
    audio.play().catch(() => {});
  });

  function row(i) {
    const f = folderOf[i];
    const [name, artist = '', title = '', album = ''] =
      names.slice(nameStart[i], nameStart[i + 1] - 1).split(FS);
    const [size = '', minutes = '', year = '', length = ''] =
      facts.slice(factStart[i], factStart[i + 1] - 1).split(FS);
    const shown = shownText(name);
    const href = fileAddress(f, name);
    const dot = shown.lastIndexOf('.');
    const kind = dot >= 0 ? KINDS.get(shown.slice(dot).toLowerCase()) : undefined;
    const tr = doc.createElement('tr');
    const nameCell = cell(tr, 'name', '');
    const a = link(nameCell, href, '');
    if (kind) {
      const img = doc.createElement('img');
      img.src = kind.picture;
      img.alt = '';
      img.width = 32;
      img.height = 16;
      a.appendChild(img);
    }
    a.appendChild(doc.createTextNode(shown));
    if (kind && kind.playable) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'play';
      b.textContent = '\u25b6';
      b.setAttribute('aria-label', say.play + ': ' + shown);
      b.dataset.href = href;
      nameCell.appendChild(b);
    }
    link(cell(tr, 'folder', ''), folderAddress(f), folderShown(f));
    const sizeCell = cell(tr, 'size', '');
    if (size) {
      const bytes = parseInt(size, 36);
      sizeCell.textContent = humanSize(bytes);
      sizeCell.title = group(bytes) + ' ' + say.bytes;
    }
    const dateCell = cell(tr, 'date', '');
    if (minutes) {
      const t = doc.createElement('time');
      const when = localTime(parseInt(minutes, 36));
      t.dateTime = when;
      t.textContent = when.replace('T', ' ');
      dateCell.appendChild(t);
    }
    cell(tr, 'artist', shownText(artist));
    cell(tr, 'title', shownText(title));
    cell(tr, 'album', shownText(album));
    cell(tr, 'year', shownText(year));
    cell(tr, 'length', length ? timeLength(parseInt(length, 36)) : '');
    return tr;
  }

  const fill = (template, values) =>
    template.replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));

  // The first rows are shown at once, the others a few at a time after the page has been
  // drawn, so that a keystroke's results show without waiting for every row; a new search
  // stops the rows of the one before.
  const FIRST = 30;
  const MORE = 60;
  let generation = 0;
  function rowsOf(shown, from, to) {
    const rows = doc.createDocumentFragment();
    for (let k = from; k < to && k < shown.length; k++) rows.appendChild(row(shown[k]));
    return rows;
  }
  function show(query) {
    const { shown, total, words } = find(query);
    const mine = ++generation;
    tbody.replaceChildren(rowsOf(shown, 0, FIRST));
    table.dataset.rows = String(shown.length);
    table.hidden = shown.length === 0;
    let at = FIRST;
    const more = () => {
      if (mine !== generation || at >= shown.length) return;
      tbody.appendChild(rowsOf(shown, at, at + MORE));
      at += MORE;
      setTimeout(more, 0);
    };
    if (at < shown.length) requestAnimationFrame(() => setTimeout(more, 0));
    if (words.length === 0) {
      status.textContent = fill(files === 1 ? say.readyOne : say.ready, { n: group(files) });
    } else if (total === 0) {
      status.textContent = say.none;
    } else if (total > shown.length) {
      status.textContent = fill(say.some, { shown: group(shown.length), n: group(total) });
    } else {
      status.textContent = fill(total === 1 ? say.one : say.all, { n: group(total) });
    }
  }

  // The query lives in the address: a search can be bookmarked, and each search typed after a
  // pause is an entry of its own that the back button returns to.
  function queryOfAddress() {
    const m = /^#q=(.*)$/s.exec(location.hash);
    if (!m) return '';
    try {
      return decodeURIComponent(m[1].replace(/\+/g, ' '));
    } catch (e) {
      return '';
    }
  }
  let typing = false;
  let pause = 0;
  function keepInAddress(query) {
    const target = query ? '#q=' + encodeURIComponent(query) : location.pathname + location.search;
    if (typing) {
      history.replaceState(null, '', target);
    } else {
      history.pushState(null, '', target);
      typing = true;
    }
    clearTimeout(pause);
    pause = setTimeout(() => { typing = false; }, 1000);
  }

  box.addEventListener('input', () => {
    show(box.value);
    keepInAddress(box.value);
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    typing = false;
  });
  function fromAddress() {
    const q = queryOfAddress();
    box.value = q;
    typing = false;
    show(q);
  }
  // Back, forward, and an address changed by hand.
  window.addEventListener('popstate', fromAddress);

  form.hidden = false;
  fromAddress();
  // Ready, for whoever waits on the page (the browser checks, the benchmark).
  doc.body.dataset.files = String(files);
  doc.body.dataset.ready = '';
  performance.mark('tamblo-ready');
  box.focus();
})();
