// The orders page: uploads the day's PDFs (chosen, or dropped anywhere on the
// page, folders included; replacing a loaded day only once the chef agrees),
// shows what was read (the day at a glance, warnings, the report choices,
// orders, prep list) and downloads the prep list. It keeps track of whether
// the day it shows is still the one Zelvane holds: each upload's day carries
// the tag Zelvane gave it (ETag), which the page compares with the tag of the
// day kept now (/api/status) and names when it asks for the report
// (If-Match), so that it never saves the prep list of another day.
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

  let busy = false;
  let generating = false;
  // The day on screen: { id, tag, answer, uploadedAt, fileCount, filesWithWarnings, notes, dictionarySeq, gone }
  let shown = null;
  let zones = []; // the zones chosen for the report
  let stale = null; // { title, text, canShowLatest } while the day on screen is not the one Zelvane holds
  let reportNote = null; // { text, kind: 'done' | 'failed' }: the answer to the last download
  let pendingUpload = null; // { files, notes } while the chef is asked whether to replace the day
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
    for (const zone of Object.keys(shown.answer.prep_data || {})) {
      if (zones.includes(zone)) leftOut.delete(zone);
      else leftOut.add(zone);
    }
    try {
      sessionStorage.setItem(ZONES_KEY, JSON.stringify({ leftOut: [...leftOut] }));
    } catch (ignored) {
      // Storage disabled: the choice lasts until the page is left.
    }
  }

  function savedZones(day) {
    const leftOut = leftOutZones();
    return Object.keys(day.answer.prep_data || {}).filter((zone) => !leftOut.has(zone));
  }

  // Records that Zelvane no longer holds the day on screen, for this tab and
  // for every other tab showing it.
  function markGone({ title, text }) {
    const day = storedDay();
    if (day && shown && day.id === shown.id) {
      day.gone = { title, text };
      Z.writeStored(Z.DAY_KEY, day);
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
    }
  }

  // Whether Zelvane still keeps the day on screen: the tag of the day it
  // keeps now (none after a restart) against the tag of the day shown. An
  // answer that crossed an upload of this page, or a change of the day
  // shown, says nothing about the day on screen and is dropped.
  async function checkKeptDay() {
    if (!shown || stale || busy) return;
    const day = shown;
    const uploads = uploadsSent;
    let response;
    try {
      response = await fetch('/api/status', { credentials: 'same-origin', cache: 'no-store' });
    } catch (ignored) {
      return; // Not answering: the next action says so.
    }
    if (!response.ok || shown !== day || stale || busy || uploads !== uploadsSent) return;
    const kept = response.headers.get('ETag');
    if (kept !== null && kept === day.tag) return;
    const latest = storedDay();
    if (latest && latest.id !== day.id) {
      checkStoredDay(); // Another tab of this browser uploaded: it says which day.
      return;
    }
    markGone(kept === null ? RESTARTED : REPLACED);
  }

  function lookAgain() {
    checkStoredDay();
    renderOutdated();
    checkKeptDay();
  }

  window.addEventListener('storage', (event) => {
    if (event.key === Z.DAY_KEY || event.key === null) checkStoredDay();
    if (event.key === Z.DICTIONARY_CHANGES_KEY || event.key === null) renderOutdated();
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
    stale = { title, text, canShowLatest };
    renderStale();
  }

  function renderStale() {
    staleBox.hidden = stale === null;
    results.classList.toggle('stale-day', stale !== null);
    if (stale) {
      document.getElementById('stale-title').textContent = stale.title;
      document.getElementById('stale-text').textContent = stale.text;
      document.getElementById('stale-show').hidden = !stale.canShowLatest;
    }
    updateGenerateButton();
  }

  staleUpload.addEventListener('click', openChooser);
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

  // `how` says how the files came: 'dropped' or 'chose'. A day that Zelvane
  // holds is replaced only once the chef agrees.
  function upload(files, notes, how) {
    if (files.length === 0 || replaceDialog.open) return;
    if (busy) {
      showBusy(true);
      return;
    }
    errorBox.clear();
    if (uploadSize(files) > UPLOAD_LIMIT_BYTES) {
      showTooLarge(files);
      return;
    }
    if (shown && !stale) {
      askReplace(files, notes, how);
      return;
    }
    send(files, notes);
  }

  function askReplace(files, notes, how) {
    const answer = shown.answer;
    const orders = Z.plural(Number(answer.order_count) || 0, 'order', 'orders');
    const date = answer.order_date ? ` of ${answer.order_date}` : '';
    document.getElementById('replace-question').textContent =
      `Replace the ${orders}${date} with the ${Z.plural(files.length, 'file', 'files')} you ${how}?`;
    document.getElementById('replace-advice').textContent =
      'Each upload replaces the whole day: to add a late order, ' +
      `${TOUCH.matches ? 'choose' : 'drop'} it together with the day's other PDFs.`;
    pendingUpload = { files, notes };
    replaceDialog.showModal();
    document.getElementById('replace-cancel').focus();
  }

  document.getElementById('replace-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const pending = pendingUpload;
    pendingUpload = null;
    replaceDialog.close();
    if (pending) send(pending.files, pending.notes);
  });
  document.getElementById('replace-cancel').addEventListener('click', () => replaceDialog.close());
  replaceDialog.addEventListener('close', () => {
    pendingUpload = null;
  });

  // Sends the files to /upload, showing how far the sending has come.
  function send(files, notes) {
    const form = new FormData();
    for (const file of files) form.append('files', file, file.name);
    const count = Z.plural(files.length, 'file', 'files');

    uploadsSent += 1;
    setBusy(true);
    dropzone.scrollIntoView({ block: 'nearest' });
    setProgress(0, `Sending ${count}…`);
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/upload');
    xhr.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable && event.total > 0) {
        const fraction = event.loaded / event.total;
        setProgress(fraction, `Sending ${count}… ${Math.round(fraction * 100)}%`);
      }
    });
    xhr.upload.addEventListener('load', () => setProgress(null, `Reading ${count}…`));
    xhr.addEventListener('load', () => {
      setBusy(false);
      finishUpload(xhr.status, xhr.responseText, xhr.getResponseHeader('ETag'), files, notes);
    });
    xhr.addEventListener('error', () => {
      setBusy(false);
      errorBox.show(Z.NETWORK_MESSAGE);
    });
    xhr.send(form);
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

  function finishUpload(status, bodyText, tag, files, notes) {
    if (status === 401) {
      Z.goToSignIn('ended-upload');
      return;
    }
    if (status === 413) {
      showTooLarge(files);
      return;
    }
    if (status !== 200) {
      const failure = Z.errorFromBody(status, bodyText);
      errorBox.show(failure.message, failure.warnings, {
        note: shown && !stale ? NOTHING_CHANGED : null,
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
      dictionarySeq: Z.dictionaryChanges().seq,
      gone: null,
    };
    Z.writeStored(Z.DAY_KEY, day);
    showDay(day);
    document.getElementById('order-date').scrollIntoView({ block: 'nearest' });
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

  // "7 files uploaded at 10:42: 4 read as orders, 3 with warnings."
  function uploadedLine(day, time) {
    const count = Number(day.fileCount) || 0;
    const uploaded = `${Z.plural(count, 'file', 'files')} uploaded${time ? ` at ${time}` : ''}`;
    const warned = Number(day.filesWithWarnings) || 0;
    if (warned === 0) return `${uploaded}, ${count === 1 ? 'read as an order' : 'all read as orders'}.`;
    const read = Math.max(0, count - warned);
    return `${uploaded}: ${read} read as ${read === 1 ? 'an order' : 'orders'}, ` +
      `${warned} with ${warned === 1 ? 'a warning' : 'warnings'}.`;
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
    ordersWrap.classList.toggle('more-right', hidden > 1 && ordersWrap.scrollLeft < hidden - 1);
    ordersWrap.classList.toggle('more-left', hidden > 1 && ordersWrap.scrollLeft > 1);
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

  // Dictionary changes made in this browser since the upload that touch the
  // day's items: the prep list on screen may no longer be what prints.
  function renderOutdated() {
    const box = document.getElementById('outdated');
    const hint = document.getElementById('prep-hint');
    for (const tag of document.querySelectorAll('#prep-list .changed-tag')) tag.remove();
    if (!shown) return;
    const rows = Array.from(document.querySelectorAll('#prep-list tbody tr[data-item]'));
    const dayItems = new Set(rows.map((row) => row.dataset.item));
    const since = Number(shown.dictionarySeq) || 0;
    const changes = Z.dictionaryChanges().changes
      .filter((change) => change.seq > since && (change.item === null || dayItems.has(change.item)));
    box.hidden = changes.length === 0;
    hint.textContent = changes.length === 0
      ? 'By kitchen zone and category, as the report prints it.'
      : 'Outdated: the dictionary changed after this upload, so the report may place items elsewhere.';
    hint.classList.toggle('outdated-hint', changes.length > 0);
    if (changes.length === 0) return;
    document.getElementById('outdated-list').replaceChildren(
      ...[...new Set(changes.map((change) => change.text))].map((text) => el('li', { text })));
    const changedItems = new Set(changes.map((change) => change.item));
    for (const row of rows) {
      if (changedItems.has(row.dataset.item)) {
        row.cells[0].append(el('span', { className: 'changed-tag', text: 'zone changed' }));
      }
    }
  }

  document.getElementById('outdated-upload').addEventListener('click', openChooser);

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
    const prepData = answer.prep_data || {};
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
    renderZoneChoices(prepData);
    renderPrepList(prepData);
    markExcludedZones();
    results.hidden = false;
    markOrdersScroll();
    renderOutdated();
    if (day.gone) markStale(day.gone.title, day.gone.text, false);
    else renderStale();
  }

  // ---- Report ----

  function notSaved(reason) {
    return { title: reason.title, text: reason.text + NOT_SAVED };
  }

  // The report of the day on screen only: the request names the day's tag,
  // and Zelvane refuses it (412) when it keeps another day or none.
  async function generate() {
    if (generateButton.disabled || generating) return;
    if (!shown.tag) {
      // Uploaded before Zelvane tagged its days, so before its last restart.
      markGone(notSaved(RESTARTED));
      return;
    }
    generating = true;
    reportNote = null;
    generateButton.setAttribute('aria-busy', 'true');
    generateLabel.textContent = 'Preparing PDF…';
    updateGenerateButton();
    try {
      const response = await Z.request('/generate', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'If-Match': shown.tag },
        body: JSON.stringify({ zones: chosenZones() }),
      });
      const name = await Z.downloadResponse(response, REPORT_FALLBACK_NAME);
      reportNote = { text: `Prep list saved as ${name}.`, kind: 'done' };
    } catch (error) {
      if (error instanceof Z.RequestError && error.status === 412) {
        markGone(notSaved(error.message === NO_ORDERS_LOADED ? RESTARTED : REPLACED));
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
