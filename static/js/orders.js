// The orders page: uploads the day's PDFs (chosen, or dropped anywhere on the
// page, folders included; replacing a loaded day only once the chef agrees),
// shows what was read (the day at a glance, warnings, the report choices,
// orders, prep list) and downloads the prep list. It keeps track of whether
// the day it shows is still the one Zelvane holds: each upload's day carries
// the tag Zelvane gave it (ETag), which the page compares with the tag of the
// day kept now (/api/status) and names when it asks for the report
// (If-Match), so that it never saves the prep list of another day. Before it
// replaces a day it asks Zelvane what it holds and sends a conditional
// upload (If-Match, If-None-Match: *), so that no other upload slips in
// between. The prep list on screen is the one that prints: when the
// dictionary's revision (/api/status) moves, it fetches the day's list as
// the dictionary places it now (/api/prep).
'use strict';

(function () {
  const Z = window.Zelvane;
  const el = Z.el;

  // The zones the chef left out of the report, kept for this tab's session.
  const ZONES_KEY = 'zelvane.zones';
  const REPORT_FALLBACK_NAME = 'Prep_List.pdf';
  const GENERATE_LABEL = 'Download prep list (PDF)';
  const UPLOAD_LIMIT_BYTES = 52428800;
  const PART_OVERHEAD_BYTES = 512; // multipart headers and boundary per file
  const LARGEST_NAMED = 3;
  const PDF_NAME = /\.pdf$/i;
  const TOUCH = window.matchMedia('(hover: none) and (pointer: coarse)');
  const NO_ORDERS_LOADED = 'No orders loaded. Upload PDFs first.';
  const NOTHING_CHANGED = 'Nothing was changed: the day below is still loaded.';
  const STILL_LOADED = 'The day below is still loaded.';
  const PC_PROBLEM = 'Zelvane could not take this upload because of a problem on the PC. Nothing was changed.';
  const REVISION_HEADER = 'X-Dictionary-Revision';
  const REPLACED = {
    title: 'This is no longer the day Zelvane holds.',
    text: 'Another upload replaced this day, from another browser or after a restart.',
  };
  const RESTARTED = {
    title: 'Zelvane no longer holds this day.',
    text: 'Zelvane was restarted since this upload and holds no day now.',
  };
  const NOT_SAVED = ' Its prep list was not saved.';

  const dropzone = document.getElementById('dropzone');
  const fileInput = document.getElementById('file-input');
  const dropTitle = document.getElementById('dropzone-title');
  const dropText = document.getElementById('dropzone-text');
  const progress = document.getElementById('progress');
  const progressBar = document.getElementById('progress-bar');
  const progressLabel = document.getElementById('progress-label');
  const overlay = document.getElementById('drop-overlay');
  const overlayText = document.getElementById('drop-overlay-text');
  const results = document.getElementById('results');
  const zoneChoices = document.getElementById('zone-choices');
  const generateButton = document.getElementById('generate');
  const generateLabel = document.getElementById('generate-label');
  const reportMessage = document.getElementById('report-message');
  const staleBox = document.getElementById('stale');
  const staleUpload = document.getElementById('stale-upload');
  const errorBox = Z.messageBox(document.getElementById('error'));
  const replaceDialog = document.getElementById('replace-dialog');
  const ordersWrap = document.getElementById('orders-wrap');
  const ordersScrollHint = document.getElementById('orders-scroll-hint');
  const flash = document.querySelector('.flash');
  const topbar = document.querySelector('.topbar');

  let busy = false;
  let preparing = false; // while the page asks what Zelvane holds before an upload
  let generating = false;
  // The day on screen: { id, tag, answer, uploadedAt, fileCount, filesWithWarnings, notes, view, gone }.
  // view: { revision, prep_data }, the day's prep list by the dictionary at
  // that revision; null until fetched (the upload's own list is shown).
  let shown = null;
  let zones = []; // the zones chosen for the report
  let stale = null; // { title, text, canShowLatest, dismissed } while the day on screen is not the one Zelvane holds
  let reportNote = null; // { text, kind: 'done' | 'failed' }: the answer to the last download
  let pendingUpload = null; // { files, notes, condition } while the chef is asked whether to replace the day
  let uploadsSent = 0; // so that a check of the kept day that overlapped an upload is ignored

  // ---- The day kept in the browser ----

  function newId() {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  }

  function storedDay() {
    const day = Z.readStored(Z.DAY_KEY);
    return day && typeof day.id === 'string' && day.answer && typeof day.answer === 'object' ? day : null;
  }

  function leftOutZones() {
    try {
      const saved = JSON.parse(sessionStorage.getItem(ZONES_KEY));
      if (saved && Array.isArray(saved.leftOut)) return new Set(saved.leftOut);
    } catch (ignored) {
      // Unreadable entry: no zone left out.
    }
    return new Set();
  }

  // A zone left out stays out of every later day's report until the chef
  // ticks it again; a zone never chosen before is in.
  function saveZones() {
    const leftOut = leftOutZones();
    for (const zone of Object.keys(prepOf(shown))) {
      if (zones.includes(zone)) leftOut.delete(zone);
      else leftOut.add(zone);
    }
    writeLeftOut(leftOut);
  }

  function writeLeftOut(leftOut) {
    try {
      sessionStorage.setItem(ZONES_KEY, JSON.stringify({ leftOut: [...leftOut] }));
    } catch (ignored) {
      // Storage disabled: the choice lasts until the page is left.
    }
  }

  function savedZones(day) {
    const leftOut = leftOutZones();
    return Object.keys(prepOf(day)).filter((zone) => !leftOut.has(zone));
  }

  // The day's prep list as it prints: by the dictionary as last fetched, or
  // as the upload answered it.
  function prepOf(day) {
    const view = day.view && day.view.prep_data && typeof day.view.prep_data === 'object' ? day.view : null;
    return (view ? view.prep_data : day.answer.prep_data) || {};
  }

  // Records that Zelvane no longer holds `day`, for this tab and for every
  // other tab showing it; an answer about a day no longer on screen changes
  // nothing.
  function markGone(day, { title, text }) {
    if (!day || shown !== day) return;
    const stored = storedDay();
    if (stored && stored.id === day.id) {
      stored.gone = { title, text };
      Z.writeStored(Z.DAY_KEY, stored);
    }
    markStale(title, text, false);
  }

  function dayLabel(day) {
    const answer = day.answer;
    return `${answer.order_date || 'an unknown date'} (${Z.plural(Number(answer.order_count) || 0, 'order', 'orders')})`;
  }

  function timeOf(iso) {
    const when = new Date(iso);
    return Number.isNaN(when.getTime()) ? '' : when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  }

  // Another tab uploaded, signed out, or learnt that the day is gone.
  function checkStoredDay() {
    const latest = storedDay();
    if (!shown) {
      if (latest) showDay(latest);
      return;
    }
    if (!latest) return; // Signed out elsewhere: the next action leads to the sign-in page.
    if (latest.id !== shown.id) {
      markStale('This is no longer the day Zelvane holds.',
        `The orders of ${dayLabel(latest)} were uploaded in another tab at ${timeOf(latest.uploadedAt)}; ` +
        'a prep list printed now would be of that day.', true);
    } else if (latest.gone && !stale) {
      markStale(latest.gone.title, latest.gone.text, false);
    } else if (latest.view && (!shown.view || latest.view.revision !== shown.view.revision)) {
      applyView(shown, latest.view); // Another tab fetched the list as it prints now.
    }
  }

  // What Zelvane holds now: the tag of its day (null when none) and the
  // dictionary's revision. Throws when Zelvane does not answer.
  async function heldNow() {
    const response = await fetch('/api/status', { credentials: 'same-origin', cache: 'no-store' });
    if (!response.ok) throw new Z.RequestError(`Zelvane could not say which day it holds (error ${response.status}).`);
    return { tag: response.headers.get('ETag'), revision: response.headers.get(REVISION_HEADER) };
  }

  // Compares what Zelvane holds with `day`, the day on screen when the
  // question was asked, and marks that day stale when it is not held; true
  // when it is held.
  function learnHeld(day, held) {
    if (!day || shown !== day) return false;
    if (held.tag !== null && held.tag === day.tag) return true;
    if (stale) return false;
    const latest = storedDay();
    if (latest && latest.id !== day.id) {
      checkStoredDay(); // Another tab of this browser uploaded: it says which day.
      if (stale) return false;
    }
    markGone(day, held.tag === null ? RESTARTED : REPLACED);
    return false;
  }

  // Whether Zelvane still keeps the day on screen, and whether the
  // dictionary changed since its prep list was fetched. An answer that
  // crossed an upload of this page, or a change of the day shown, says
  // nothing about the day on screen and is dropped.
  async function checkKeptDay() {
    if (!shown || stale || busy) return;
    const day = shown;
    const uploads = uploadsSent;
    let held;
    try {
      held = await heldNow();
    } catch (ignored) {
      return; // Not answering: the next action says so.
    }
    if (shown !== day || busy || uploads !== uploadsSent) return;
    if (learnHeld(day, held) && held.revision !== (day.view ? day.view.revision : null)) {
      await refreshPrep(day, uploads);
    }
  }

  // Fetches the day's prep list as the dictionary places it now and shows it.
  async function refreshPrep(day, uploads) {
    let response;
    let body;
    try {
      response = await fetch('/api/prep', { credentials: 'same-origin', cache: 'no-store' });
      body = response.ok ? await response.json() : null;
    } catch (ignored) {
      return;
    }
    if (shown !== day || busy || uploads !== uploadsSent) return;
    if (response.status === 401) {
      Z.goToSignIn('ended');
      return;
    }
    const tag = response.headers.get('ETag');
    if (tag !== day.tag) {
      learnHeld(day, { tag: response.ok ? tag : null });
      return;
    }
    if (!body || !body.prep_data || typeof body.prep_data !== 'object') return;
    applyView(day, { revision: response.headers.get(REVISION_HEADER), prep_data: body.prep_data });
  }

  // Shows `day` with its prep list placed as in `view`. A zone that appears
  // (an item moved to a zone new to the day) is chosen for the report when
  // a zone that the moved items came from was chosen.
  function applyView(day, view) {
    const before = placements(prepOf(day));
    const chosen = new Set(zones);
    day.view = view;
    const leftOut = leftOutZones();
    const zonesBefore = new Set([...before.values()].flatMap((set) => [...set]));
    for (const zone of Object.keys(view.prep_data)) {
      if (zonesBefore.has(zone)) continue;
      const from = itemsIn(view.prep_data, zone).flatMap((name) => [...(before.get(name) || [])]);
      if (from.some((old) => chosen.has(old))) leftOut.delete(zone);
      else if (from.length > 0) leftOut.add(zone);
    }
    writeLeftOut(leftOut);
    const stored = storedDay();
    if (stored && stored.id === day.id) {
      stored.view = view;
      Z.writeStored(Z.DAY_KEY, stored);
    }
    zones = savedZones(day);
    renderPrepArea(day);
  }

  function lookAgain() {
    checkStoredDay();
    checkKeptDay();
  }

  window.addEventListener('storage', (event) => {
    if (event.key === Z.DAY_KEY || event.key === null) checkStoredDay();
    if (event.key === Z.DICTIONARY_CHANGES_KEY || event.key === null) checkKeptDay();
  });
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) lookAgain();
  });
  window.addEventListener('focus', lookAgain);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) lookAgain();
  });

  // ---- Stale day ----

  function markStale(title, text, canShowLatest) {
    stale = { title, text, canShowLatest, dismissed: false };
    renderStale();
  }

  // Dismissed, the box goes; the day stays marked (Download stays off and
  // says why beside it).
  function renderStale() {
    staleBox.hidden = stale === null || stale.dismissed;
    results.classList.toggle('stale-day', stale !== null);
    if (stale) {
      document.getElementById('stale-title').textContent = stale.title;
      document.getElementById('stale-text').textContent = stale.text;
      document.getElementById('stale-show').hidden = !stale.canShowLatest;
    }
    updateGenerateButton();
  }

  staleUpload.addEventListener('click', openChooser);
  document.getElementById('stale-dismiss').addEventListener('click', () => {
    if (!stale) return;
    stale.dismissed = true;
    renderStale();
    dropzone.focus();
  });
  document.getElementById('stale-show').addEventListener('click', () => {
    const latest = storedDay();
    if (latest) {
      showDay(latest);
      (generateButton.disabled ? dropzone : generateButton).focus();
      checkKeptDay();
    }
  });

  // ---- Upload ----

  function setBusy(on) {
    busy = on;
    dropzone.classList.toggle('busy', on);
    dropzone.setAttribute('aria-busy', on ? 'true' : 'false');
    dropzone.setAttribute('aria-disabled', on ? 'true' : 'false');
    progress.hidden = !on;
    dropText.hidden = on;
    if (on) {
      dropTitle.dataset.idle = dropTitle.textContent;
      dropTitle.textContent = 'Uploading the orders…';
    } else if (dropTitle.dataset.idle) {
      dropTitle.textContent = dropTitle.dataset.idle;
      delete dropTitle.dataset.idle;
    }
    updateGenerateButton();
  }

  function setProgress(fraction, label) {
    if (fraction === null) {
      progress.classList.add('indeterminate');
      progressBar.removeAttribute('aria-valuenow');
    } else {
      const percent = Math.round(fraction * 100);
      progress.classList.remove('indeterminate');
      progressBar.style.width = `${percent}%`;
      progressBar.setAttribute('aria-valuenow', String(percent));
    }
    progressLabel.textContent = label;
  }

  function megabytes(bytes) {
    return `${(bytes / 1048576).toFixed(1)} MB`;
  }

  function uploadSize(files) {
    return files.reduce((total, file) => total + file.size + PART_OVERHEAD_BYTES, PART_OVERHEAD_BYTES);
  }

  // Each upload replaces the whole day, so the way out of the size limit is
  // smaller files, never several uploads.
  function showTooLarge(files) {
    const total = files.reduce((sum, file) => sum + file.size, 0);
    const largest = [...files].sort((a, b) => b.size - a.size).slice(0, LARGEST_NAMED);
    errorBox.show(
      `These files are too large to upload together: ${megabytes(total)} in all, and Zelvane takes ` +
      'at most 50 MB in one upload. The largest:',
      largest.map((file) => `${file.name}: ${megabytes(file.size)}`),
      {
        note: shown && !stale ? NOTHING_CHANGED : null,
        more: 'Each upload replaces the day, so sending the files in groups would keep only the last group. ' +
          'Make the largest files smaller (for example print them to PDF again without pictures), ' +
          'then upload all of the day\'s files again in one go.',
      });
  }

  function showBusy(filesRefused) {
    errorBox.show(filesRefused
      ? 'An upload is already running, so these files were not added. Wait until it has finished, then drop them again.'
      : 'An upload is already running. Wait until it has finished.');
  }

  // `how` says how the files came: 'dropped' or 'chose'. Zelvane is asked
  // first what it holds; a day that it holds is replaced only once the chef
  // agrees, and only that day (a conditional upload).
  async function upload(files, notes, how) {
    if (files.length === 0 || replaceDialog.open) return;
    if (busy || preparing) {
      showBusy(true);
      return;
    }
    errorBox.clear();
    const day = shown;
    let held;
    preparing = true;
    try {
      held = await heldNow();
    } catch (error) {
      errorBox.show(error instanceof Z.RequestError && error.message ? error.message : Z.NETWORK_MESSAGE);
      return;
    } finally {
      preparing = false;
    }
    learnHeld(day, held);
    if (uploadSize(files) > UPLOAD_LIMIT_BYTES) {
      showTooLarge(files);
      return;
    }
    if (held.tag === null) {
      send(files, notes, how, { 'If-None-Match': '*' });
      return;
    }
    askReplace(files, notes, how, held.tag);
  }

  // The question names the day that Zelvane holds: the one on screen, one
  // uploaded in another tab of this browser, or one the page cannot name.
  function replaceQuestion(files, how, heldTag) {
    const chosen = `the ${Z.plural(files.length, 'file', 'files')} you ${how}`;
    const latest = storedDay();
    let named = null;
    if (shown && !stale && shown.tag === heldTag) named = { day: shown, where: '' };
    else if (latest && latest.tag === heldTag) named = { day: latest, where: ', uploaded in another tab,' };
    if (named === null) {
      return `Zelvane holds a day uploaded from another browser or before a restart: replace it with ${chosen}?`;
    }
    const answer = named.day.answer;
    const orders = Z.plural(Number(answer.order_count) || 0, 'order', 'orders');
    const date = answer.order_date ? ` of ${answer.order_date}` : '';
    return `Replace the ${orders}${date}${named.where} with ${chosen}?`;
  }

  function askReplace(files, notes, how, heldTag) {
    document.getElementById('replace-question').textContent = replaceQuestion(files, how, heldTag);
    document.getElementById('replace-advice').textContent =
      'Each upload replaces the whole day: to add a late order, ' +
      `${TOUCH.matches ? 'choose' : 'drop'} it together with the day's other PDFs.`;
    pendingUpload = { files, notes, how, condition: { 'If-Match': heldTag } };
    replaceDialog.showModal();
    document.getElementById('replace-cancel').focus();
  }

  document.getElementById('replace-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const pending = pendingUpload;
    pendingUpload = null;
    replaceDialog.close();
    if (pending) send(pending.files, pending.notes, pending.how, pending.condition);
  });
  document.getElementById('replace-cancel').addEventListener('click', () => replaceDialog.close());
  replaceDialog.addEventListener('close', () => {
    pendingUpload = null;
  });

  // Sends the files to /upload under `condition` (the day it may replace),
  // showing how far the sending has come.
  function send(files, notes, how, condition) {
    const form = new FormData();
    for (const file of files) form.append('files', file, file.name);
    const count = Z.plural(files.length, 'file', 'files');
    const day = shown;
    const focusAtSend = document.activeElement;

    uploadsSent += 1;
    setBusy(true);
    dropzone.scrollIntoView({ block: 'nearest' });
    setProgress(0, `Sending ${count}…`);
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/upload');
    for (const [name, value] of Object.entries(condition)) xhr.setRequestHeader(name, value);
    xhr.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable && event.total > 0) {
        const fraction = event.loaded / event.total;
        setProgress(fraction, `Sending ${count}… ${Math.round(fraction * 100)}%`);
      }
    });
    xhr.upload.addEventListener('load', () => setProgress(null, `Reading ${count}…`));
    xhr.addEventListener('load', () => {
      setBusy(false);
      finishUpload(xhr.status, xhr.responseText, xhr.getResponseHeader('ETag'), files, notes, how, focusAtSend);
    });
    xhr.addEventListener('error', () => {
      setBusy(false);
      answerLost(day);
    });
    xhr.send(form);
  }

  // The upload's answer did not arrive: it may or may not have replaced the
  // day. What Zelvane holds now says which.
  async function answerLost(day) {
    let held;
    try {
      held = await heldNow();
    } catch (ignored) {
      errorBox.show(Z.NETWORK_MESSAGE);
      return;
    }
    const lost = 'The answer to this upload did not arrive.';
    if (day && shown === day && !stale && held.tag === day.tag) {
      errorBox.show(lost, null, { note: NOTHING_CHANGED, more: 'Try the upload again.' });
      return;
    }
    if (held.tag === null) {
      errorBox.show(lost, null, { more: 'Zelvane holds no day now: upload the day\'s files again.' });
    } else {
      errorBox.show(lost, null, {
        more: 'Zelvane now holds another day, most likely this upload. Upload the files again to see it here.',
      });
    }
    if (day && shown === day) {
      markGone(day, held.tag === null ? RESTARTED : {
        title: REPLACED.title,
        text: 'Zelvane holds another day now, most likely the upload whose answer did not arrive.',
      });
    }
  }

  // Files named at the start of a warning ("name: ...") gave that warning
  // in place of an order.
  function filesWithWarnings(files, warnings) {
    const names = new Set(files.map((file) => file.name));
    return warnings.filter((warning) => {
      for (let at = warning.indexOf(': '); at >= 0; at = warning.indexOf(': ', at + 1)) {
        if (names.has(warning.slice(0, at))) return true;
      }
      return false;
    }).length;
  }

  // The message of a refused upload: the server's "error" text when it sent
  // one; the web layer's own failure page only says that the PC failed.
  function uploadFailure(status, bodyText) {
    const failure = Z.errorFromBody(status, bodyText);
    let fromServer = false;
    try {
      const body = JSON.parse(bodyText);
      fromServer = Boolean(body) && typeof body.error === 'string' && body.error !== '';
    } catch (ignored) {
      // The layer's failure page.
    }
    if (!fromServer && status >= 500) return { message: PC_PROBLEM, warnings: [] };
    return failure;
  }

  async function finishUpload(status, bodyText, tag, files, notes, how, focusAtSend) {
    if (status === 401) {
      Z.goToSignIn('ended-upload');
      return;
    }
    if (status === 412) {
      // Another upload came first: ask again, with what Zelvane holds now.
      await upload(files, notes, how);
      return;
    }
    if (status === 413) {
      showTooLarge(files);
      return;
    }
    if (status !== 200) {
      const failure = uploadFailure(status, bodyText);
      const loaded = shown && !stale;
      errorBox.show(failure.message, failure.warnings, {
        note: loaded ? (/Nothing was changed/.test(failure.message) ? STILL_LOADED : NOTHING_CHANGED) : null,
        detailsTitle: 'This upload\'s warnings:',
        more: notes.join(' '),
      });
      return;
    }
    let answer;
    try {
      answer = JSON.parse(bodyText);
    } catch (ignored) {
      errorBox.show('Zelvane sent an answer that could not be read. Please try again.');
      return;
    }
    const day = {
      id: newId(),
      tag,
      answer,
      uploadedAt: new Date().toISOString(),
      fileCount: files.length,
      filesWithWarnings: filesWithWarnings(files, Array.isArray(answer.warnings) ? answer.warnings : []),
      notes,
      view: null,
      gone: null,
    };
    Z.writeStored(Z.DAY_KEY, day);
    showDay(day);
    document.getElementById('order-date').scrollIntoView({ block: 'nearest' });
    // The control that started the upload may be gone (the stale box's
    // button): the focus goes to the upload area, beside the new day.
    if (focusAtSend && focusAtSend !== document.body && focusAtSend.getClientRects().length === 0) {
      dropzone.focus();
    }
    // The list as it prints now: the dictionary may have changed while reading.
    checkKeptDay();
  }

  function openChooser() {
    if (busy) {
      showBusy(false);
      return;
    }
    fileInput.click();
  }

  dropzone.addEventListener('click', openChooser);
  dropzone.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      openChooser();
    }
  });
  fileInput.addEventListener('change', () => {
    const files = Array.from(fileInput.files);
    fileInput.value = '';
    upload(files, [], 'chose');
  });

  // Leaving while the files are on their way would abandon the upload.
  window.addEventListener('beforeunload', (event) => {
    if (!busy) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // ---- Drops anywhere on the page, folders included ----

  function readFolder(entry) {
    const reader = entry.createReader();
    const all = [];
    return new Promise((resolve, reject) => {
      const next = () => reader.readEntries((batch) => {
        if (batch.length === 0) {
          resolve(all);
        } else {
          all.push(...batch);
          next();
        }
      }, reject);
      next();
    });
  }

  function entryFile(entry) {
    return new Promise((resolve, reject) => entry.file(resolve, reject));
  }

  async function readable(file) {
    try {
      await file.slice(0, 1).arrayBuffer();
      return true;
    } catch (ignored) {
      return false;
    }
  }

  // The PDFs at the top of one dropped folder, in name order, and notes on
  // what was left out.
  async function folderFiles(folder) {
    const notes = [];
    let entries;
    try {
      entries = await readFolder(folder);
    } catch (ignored) {
      return { files: [], notes: [`The folder “${folder.name}” could not be read.`] };
    }
    const pdfs = entries.filter((entry) => entry.isFile && PDF_NAME.test(entry.name));
    const others = entries.filter((entry) => entry.isFile && !PDF_NAME.test(entry.name)).length;
    const folders = entries.filter((entry) => entry.isDirectory).map((entry) => `“${entry.name}”`);
    if (others > 0) {
      const one = others === 1;
      notes.push(`${Z.plural(others, 'file', 'files')} in “${folder.name}” that ${one ? 'is' : 'are'} not PDF ` +
        `${one ? 'was' : 'were'} left out.`);
    }
    if (folders.length > 0) notes.push(`Folders inside “${folder.name}” are not read: ${folders.join(', ')}.`);
    const files = await Promise.all(pdfs.map(entryFile));
    files.sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));
    return { files, notes };
  }

  // What a drop carries, taken while the drop event lasts (the browser
  // empties the transfer afterwards); folders are read afterwards.
  function takeDrop(transfer) {
    const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
    if (items.length === 0) return Array.from(transfer.files || []).map((file) => ({ file, entry: null }));
    return items.map((item) => ({
      file: item.getAsFile(),
      entry: typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null,
    }));
  }

  async function uploadDropped(taken) {
    const files = [];
    const notes = [];
    const emptyFolders = [];
    for (const { file, entry } of taken) {
      if (entry && entry.isDirectory) {
        const found = await folderFiles(entry);
        files.push(...found.files);
        notes.push(...found.notes);
        if (found.files.length === 0) emptyFolders.push(entry.name);
      } else if (file && (entry || await readable(file))) {
        files.push(file);
      } else if (file) {
        notes.push(`“${file.name}” could not be read; if it is a folder, open it and drop the PDFs inside.`);
      }
    }
    if (files.length === 0) {
      const what = emptyFolders.length > 0
        ? `Nothing to upload: ${emptyFolders.map((name) => `“${name}”`).join(', ')} holds no PDF files.`
        : 'Nothing to upload: the drop held no file that could be read.';
      errorBox.show(what, notes);
      return;
    }
    upload(files, notes, 'dropped');
  }

  function carriesFiles(event) {
    return Boolean(event.dataTransfer) && Array.from(event.dataTransfer.types || []).includes('Files');
  }

  let dragDepth = 0;

  function showOverlay(on) {
    overlay.hidden = !on;
    overlayText.textContent = busy
      ? 'An upload is running: wait until it has finished'
      : 'Drop the order PDFs, or their folder, to upload them';
  }

  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth += 1;
    showOverlay(true);
  });
  // Every drop is taken by the page, so a file dropped anywhere never makes
  // the browser open it in place of the page.
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) showOverlay(false);
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    showOverlay(false);
    if (!carriesFiles(event)) return;
    if (busy) {
      showBusy(true);
      return;
    }
    uploadDropped(takeDrop(event.dataTransfer)).catch((error) => {
      errorBox.show(`The dropped files could not be read: ${error.message}`);
    });
  });

  // ---- Rendering the day ----

  // The day's own warnings, named as the upload's that loaded it, so that
  // they are not taken for those of a later upload that was refused.
  function showWarnings(warnings, time) {
    const section = document.getElementById('warnings');
    const list = document.getElementById('warning-list');
    list.replaceChildren(...warnings.map((text) => el('li', { text })));
    document.getElementById('warnings-title').textContent =
      `${Z.plural(warnings.length, 'warning', 'warnings')} from the day's upload${time ? ` at ${time}` : ''}`;
    section.hidden = warnings.length === 0;
  }

  // "7 files uploaded at 10:42: 4 read as orders, 3 with warnings.", and
  // when files shared an order number, that they were merged.
  function uploadedLine(day, time) {
    const count = Number(day.fileCount) || 0;
    const uploaded = `${Z.plural(count, 'file', 'files')} uploaded${time ? ` at ${time}` : ''}`;
    const warned = Number(day.filesWithWarnings) || 0;
    const read = Math.max(0, count - warned);
    const line = warned === 0
      ? `${uploaded}, ${count === 1 ? 'read as an order' : 'all read as orders'}`
      : `${uploaded}: ${read} read as ${read === 1 ? 'an order' : 'orders'}, ` +
        `${warned} with ${warned === 1 ? 'a warning' : 'warnings'}`;
    const orders = Number(day.answer.order_count) || 0;
    if (orders > 0 && orders < read) {
      return `${line}; files with the same order number were merged into one order, ` +
        `${Z.plural(orders, 'order', 'orders')} in all.`;
    }
    return `${line}.`;
  }

  function cellText(value) {
    const text = value === undefined || value === null ? '' : String(value);
    return text === '' ? el('span', { className: 'empty', text: '\u2014', 'aria-label': 'not given' }) : text;
  }

  // A table wider than its card scrolls sideways: say so, and fade the edge
  // that has more beyond it.
  function markOrdersScroll() {
    const hidden = ordersWrap.scrollWidth - ordersWrap.clientWidth;
    ordersScrollHint.hidden = hidden <= 1;
    const columns = document.querySelectorAll('#orders-table thead th').length;
    ordersScrollHint.textContent =
      `${TOUCH.matches ? 'Swipe' : 'Scroll'} the table sideways to see all ${columns} columns.`;
    const right = hidden > 1 && ordersWrap.scrollLeft < hidden - 1;
    const left = hidden > 1 && ordersWrap.scrollLeft > 1;
    ordersWrap.classList.toggle('more-right', right);
    ordersWrap.classList.toggle('more-left', left);
    // The hint's arrow points to where more of the table is.
    ordersScrollHint.dataset.more = right && left ? 'both' : (right ? 'right' : 'left');
  }

  ordersWrap.addEventListener('scroll', markOrdersScroll, { passive: true });
  new ResizeObserver(markOrdersScroll).observe(ordersWrap);

  function renderOrders(orders) {
    const rows = orders.map((order) =>
      el('tr', {},
        el('td', { className: 'order-no' }, cellText(order.order_no)),
        el('td', {}, cellText(order.contact)),
        el('td', {}, cellText(order.location)),
        el('td', { className: 'nowrap' }, cellText(order.event_time)),
        el('td', {}, cellText(order.category)),
        el('td', { className: 'num', text: order.guests }),
        el('td', { className: 'num', text: order.item_count })));
    document.querySelector('#orders-table tbody').replaceChildren(...rows);
    ordersWrap.scrollLeft = 0; // a new day starts at its first column
    const sum = (key) => orders.reduce((total, order) => total + (Number(order[key]) || 0), 0);
    document.getElementById('orders-guests-total').textContent = sum('guests');
    document.getElementById('orders-items-total').textContent = sum('item_count');
    markOrdersScroll();
  }

  function itemCount(zoneData) {
    return Object.values(zoneData).reduce((total, category) => total + (category.items || []).length, 0);
  }

  function renderZoneChoices(prepData) {
    const legend = zoneChoices.querySelector('legend');
    const chosen = new Set(zones);
    const choices = Object.keys(prepData).map((zone) => {
      const box = el('input', { type: 'checkbox', name: 'zones', value: zone, checked: chosen.has(zone) });
      box.addEventListener('change', onZoneChoice);
      const label = el('label', { className: 'zone-choice' }, box, zone);
      return Z.paintZone(label, zone);
    });
    zoneChoices.replaceChildren(legend, ...choices);
  }

  function chosenZones() {
    return Array.from(zoneChoices.querySelectorAll('input[name="zones"]'))
      .filter((box) => box.checked)
      .map((box) => box.value);
  }

  function onZoneChoice() {
    zones = chosenZones();
    reportNote = null;
    saveZones();
    markExcludedZones();
    renderOutdated(shown);
    updateGenerateButton();
  }

  function markExcludedZones() {
    const chosen = new Set(zones);
    for (const section of document.querySelectorAll('#prep-list .zone')) {
      const excluded = !chosen.has(section.dataset.zone);
      section.classList.toggle('excluded', excluded);
      section.querySelector('.zone-meta').textContent =
        `${Z.plural(Number(section.dataset.items), 'item', 'items')}${excluded ? ' · not in the report' : ''}`;
    }
  }

  function renderReportMessage() {
    let note = reportNote;
    if (stale) {
      note = {
        text: 'This day is no longer loaded in Zelvane: upload it again to print its prep list.',
        kind: 'failed',
      };
    } else if (zones.length === 0) {
      note = { text: 'Choose at least one zone to print.', kind: 'hint' };
    }
    reportMessage.replaceChildren(note ? el('p', { className: note.kind, text: note.text }) : '');
  }

  // While the file is made the button only says so (aria-disabled), so that
  // it keeps the keyboard focus; when it can no longer be used, the focus
  // goes to the way out.
  function updateGenerateButton() {
    const hadFocus = document.activeElement === generateButton;
    generateButton.disabled = busy || stale !== null || zones.length === 0;
    generateButton.setAttribute('aria-disabled', generating ? 'true' : 'false');
    renderReportMessage();
    if (hadFocus && generateButton.disabled) (stale ? staleUpload : dropzone).focus();
  }

  function renderCategory(name, data) {
    const orders = data.orders || [];
    const items = data.items || [];
    const orderLine = orders.length === 0
      ? 'Orders: none'
      : `Orders: ${orders.map((order) => `#${order.order_no} \u00D7 ${order.guests} guests`).join(', ')}`;
    const rows = items.map((item) =>
      el('tr', { dataset: { item: Z.itemKey(item.name) } },
        el('td', { className: 'item-name' }, el('span', { text: item.name })),
        el('td', {},
          el('ul', { className: 'qty-list' },
            (item.quantities || []).map((quantity) =>
              el('li', { className: 'qty', title: `Order ${quantity.order_no}` },
                el('b', { text: quantity.qty }),
                el('span', { text: `#${quantity.order_no}` }))))),
        el('td', { className: 'num total', text: item.total })));
    return el('div', { className: 'category' },
      el('h4', { text: name }),
      el('p', { className: 'category-orders', text: orderLine }),
      el('table', { className: 'prep-table' },
        el('colgroup', {},
          el('col', { className: 'item-col' }),
          el('col', { className: 'qty-col' }),
          el('col', { className: 'total-col' })),
        el('thead', {},
          el('tr', {},
            el('th', { scope: 'col', text: 'Item' }),
            el('th', { scope: 'col', text: 'Order quantities' }),
            el('th', { scope: 'col', className: 'num', text: 'Total' }))),
        el('tbody', {}, rows)));
  }

  function renderPrepList(prepData) {
    const zoneSections = Object.entries(prepData).map(([zone, zoneData]) => {
      const count = itemCount(zoneData);
      const head = el('div', { className: 'zone-head' },
        el('h3', { text: zone }),
        el('span', { className: 'zone-meta' }));
      const section = el('section', {
        className: 'zone',
        'aria-label': `Zone ${zone}`,
        dataset: { zone, items: String(count) },
      }, head, el('div', { className: 'zone-body' },
        Object.entries(zoneData).map(([category, data]) => renderCategory(category, data))));
      Z.paintZone(section, zone);
      return section;
    });
    const list = document.getElementById('prep-list');
    if (zoneSections.length === 0) {
      list.replaceChildren(el('p', { className: 'empty-state', text: 'No items to prepare.' }));
    } else {
      list.replaceChildren(...zoneSections);
    }
  }

  // Item name to the zones it is listed under.
  function placements(prepData) {
    const zonesOfItem = new Map();
    for (const [zone, categories] of Object.entries(prepData || {})) {
      for (const category of Object.values(categories || {})) {
        for (const item of (category && category.items) || []) {
          if (!zonesOfItem.has(item.name)) zonesOfItem.set(item.name, new Set());
          zonesOfItem.get(item.name).add(zone);
        }
      }
    }
    return zonesOfItem;
  }

  function itemsIn(prepData, zone) {
    return [...placements({ [zone]: prepData[zone] }).keys()];
  }

  // The day's items that the dictionary placed elsewhere since the upload:
  // [{ name, from: [zones], to: [zones] }].
  function movedItems(day) {
    if (!day.view) return [];
    const before = placements(day.answer.prep_data);
    const moved = [];
    for (const [name, now] of placements(prepOf(day))) {
      const was = before.get(name) || new Set();
      if (was.size !== now.size || [...now].some((zone) => !was.has(zone))) {
        moved.push({ name, from: [...was], to: [...now] });
      }
    }
    return moved;
  }

  // The items the dictionary moved since the upload, each in the zone where
  // it prints now, and plainly those that will not print (their zone is not
  // chosen). A change that was undone moved nothing.
  function renderOutdated(day) {
    const box = document.getElementById('outdated');
    const moved = movedItems(day);
    box.hidden = moved.length === 0;
    if (moved.length === 0) return;
    const chosen = new Set(zones);
    document.getElementById('outdated-list').replaceChildren(...moved.map(({ name, from, to }) => {
      const left = to.filter((zone) => !chosen.has(zone));
      const line = `“${name}” now goes to ${to.join(' and ')}` +
        (from.length > 0 ? ` (was ${from.join(' and ')})` : '');
      return el('li', {}, line, left.length > 0
        ? el('strong', { className: 'not-printed', text: ` · not printed: ${left.join(' and ')} is not chosen above` })
        : null);
    }));
    const movedNames = new Set(moved.map((item) => Z.itemKey(item.name)));
    for (const row of document.querySelectorAll('#prep-list tbody tr[data-item]')) {
      if (movedNames.has(row.dataset.item)) {
        row.cells[0].append(el('span', { className: 'changed-tag', text: 'zone changed' }));
      }
    }
  }

  // The zone choices, the prep list and what moved, as the day prints now.
  function renderPrepArea(day) {
    const prepData = prepOf(day);
    renderZoneChoices(prepData);
    renderPrepList(prepData);
    markExcludedZones();
    renderOutdated(day);
    updateGenerateButton();
  }

  // What the drop area offers: on a touch screen a tap, elsewhere a drop
  // anywhere on the page, a click or the keyboard.
  function describeDropzone() {
    const touch = TOUCH.matches;
    if (shown) {
      dropTitle.textContent = 'Upload a new day';
      dropText.textContent = touch
        ? 'Tap to choose the day\'s order PDFs. The new upload replaces the day below.'
        : 'Drop order PDFs or their folder anywhere on the page, or click to choose. ' +
          'The new upload replaces the day below.';
    } else {
      dropTitle.textContent = touch ? 'Tap to choose the day\'s order PDFs' : 'Drop the day\'s order PDFs here';
      dropText.textContent = touch
        ? 'Choose all of them at once: each upload replaces the whole day.'
        : 'Drop them anywhere on the page, or a folder that holds them, or click to choose files. ' +
          'Press Enter or Space to open the file chooser.';
    }
  }

  TOUCH.addEventListener('change', () => {
    if (!busy) describeDropzone();
    markOrdersScroll();
  });

  function showDay(day) {
    shown = day;
    stale = null;
    reportNote = null;
    zones = savedZones(day);
    const answer = day.answer;
    dropzone.classList.add('compact');
    describeDropzone();
    document.getElementById('order-date').textContent = answer.order_date || '\u2014';
    document.getElementById('order-count').textContent = answer.order_count;
    document.getElementById('total-guests').textContent = answer.total_guests;
    const time = timeOf(day.uploadedAt);
    const notes = Array.isArray(day.notes) ? day.notes : [];
    document.getElementById('uploaded-note').textContent = [uploadedLine(day, time), ...notes].join(' ');
    showWarnings(Array.isArray(answer.warnings) ? answer.warnings : [], time);
    renderOrders(Array.isArray(answer.orders) ? answer.orders : []);
    renderPrepArea(day);
    results.hidden = false;
    markOrdersScroll();
    if (day.gone) markStale(day.gone.title, day.gone.text, false);
    else renderStale();
  }

  // ---- Report ----

  function notSaved(reason) {
    return { title: reason.title, text: reason.text + NOT_SAVED };
  }

  // Brings the prep list on screen up to date with the dictionary before a
  // report, so that what prints is what the page shows. Whether the day is
  // still held is left to the report's own test (If-Match).
  async function catchUpWithDictionary(day) {
    try {
      const held = await heldNow();
      if (shown === day && held.tag === day.tag && held.revision !== (day.view ? day.view.revision : null)) {
        await refreshPrep(day, uploadsSent);
      }
    } catch (ignored) {
      // Not answering: the report's request says so.
    }
  }

  // The report of the day on screen only: the request names the day's tag,
  // and Zelvane refuses it (412) when it keeps another day or none. An
  // answer that arrives once another day is on screen belongs to no day
  // shown: it saves nothing and marks nothing.
  async function generate() {
    if (generateButton.disabled || generating) return;
    const day = shown;
    if (!day.tag) {
      // Uploaded before Zelvane tagged its days, so before its last restart.
      markGone(day, notSaved(RESTARTED));
      return;
    }
    generating = true;
    reportNote = null;
    generateButton.setAttribute('aria-busy', 'true');
    generateLabel.textContent = 'Preparing PDF…';
    updateGenerateButton();
    try {
      await catchUpWithDictionary(day);
      if (shown !== day || stale || zones.length === 0) return;
      const response = await Z.request('/generate', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'If-Match': day.tag },
        body: JSON.stringify({ zones: chosenZones() }),
      });
      const name = Z.downloadName(response.headers.get('Content-Disposition'), REPORT_FALLBACK_NAME);
      const blob = await response.blob();
      if (shown !== day) return;
      Z.saveBlob(blob, name);
      reportNote = { text: `Prep list saved as ${name}.`, kind: 'done' };
    } catch (error) {
      if (shown !== day) return;
      if (error instanceof Z.RequestError && error.status === 412) {
        markGone(day, notSaved(error.message === NO_ORDERS_LOADED ? RESTARTED : REPLACED));
        return;
      }
      const message = error instanceof Z.RequestError
        ? error.message
        : `The report could not be saved: ${error.message}`;
      reportNote = { text: message, kind: 'failed' };
    } finally {
      generating = false;
      generateButton.removeAttribute('aria-busy');
      generateLabel.textContent = GENERATE_LABEL;
      updateGenerateButton();
      if (reportNote && reportNote.kind === 'failed' && stale === null) {
        reportMessage.scrollIntoView({ block: 'nearest' });
      }
    }
  }

  generateButton.addEventListener('click', generate);

  describeDropzone();
  const day = storedDay();
  if (day) {
    showDay(day);
    checkKeptDay();
  }
})();
