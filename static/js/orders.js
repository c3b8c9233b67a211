// The orders page: uploads the day's PDFs, shows what was read (the day at a
// glance, warnings, orders, prep list) and downloads the prep-list report.
'use strict';

(function () {
  const Z = window.Zelvane;
  const el = Z.el;

  const STORAGE_KEY = 'zelvane.lastUpload';
  const REPORT_FALLBACK_NAME = 'Prep_List.pdf';
  const GENERATE_LABEL = 'Download prep list (PDF)';

  const dropzone = document.getElementById('dropzone');
  const fileInput = document.getElementById('file-input');
  const dropTitle = document.getElementById('dropzone-title');
  const dropText = document.getElementById('dropzone-text');
  const progress = document.getElementById('progress');
  const progressBar = document.getElementById('progress-bar');
  const progressLabel = document.getElementById('progress-label');
  const results = document.getElementById('results');
  const zoneChoices = document.getElementById('zone-choices');
  const generateButton = document.getElementById('generate');
  const generateLabel = document.getElementById('generate-label');
  const errorBox = Z.messageBox(document.getElementById('error'));

  let busy = false;
  let current = null; // { answer, uploadedAt, fileCount, zones }

  // ---- Remembering the last answer for this browser tab ----

  function remember() {
    try {
      sessionStorage.setItem(STORAGE_KEY, JSON.stringify(current));
    } catch (ignored) {
      // Storage full or disabled: the page still works, it just forgets on reload.
    }
  }

  function recall() {
    try {
      const saved = JSON.parse(sessionStorage.getItem(STORAGE_KEY));
      if (saved && saved.answer && typeof saved.answer === 'object') return saved;
    } catch (ignored) {
      // Unreadable entry: start afresh.
    }
    return null;
  }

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
    generateButton.disabled = on || generateButton.dataset.running === 'true';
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

  function upload(files) {
    if (busy || files.length === 0) return;
    errorBox.clear();
    const form = new FormData();
    for (const file of files) form.append('files', file, file.name);
    const count = Z.plural(files.length, 'file', 'files');

    setBusy(true);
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
      finishUpload(xhr.status, xhr.responseText, files.length);
    });
    xhr.addEventListener('error', () => {
      setBusy(false);
      errorBox.show(Z.NETWORK_MESSAGE);
    });
    xhr.send(form);
  }

  function finishUpload(status, bodyText, fileCount) {
    if (status === 401) {
      Z.goToSignIn();
      return;
    }
    if (status !== 200) {
      const failure = Z.errorFromBody(status, bodyText);
      errorBox.show(failure.message, failure.warnings);
      return;
    }
    let answer;
    try {
      answer = JSON.parse(bodyText);
    } catch (ignored) {
      errorBox.show('Zelvane sent an answer that could not be read. Please try again.');
      return;
    }
    current = {
      answer,
      uploadedAt: new Date().toISOString(),
      fileCount,
      zones: Object.keys(answer.prep_data || {}),
    };
    remember();
    render();
    document.getElementById('order-date').scrollIntoView({ block: 'nearest' });
  }

  function openChooser() {
    if (!busy) fileInput.click();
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
    upload(files);
  });

  // A file dropped anywhere on the page must not make the browser open it
  // in place of the page; only the drop area takes files.
  for (const type of ['dragover', 'drop']) {
    window.addEventListener(type, (event) => event.preventDefault());
  }
  let dragDepth = 0;
  dropzone.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth += 1;
    if (!busy) dropzone.classList.add('dragging');
  });
  dropzone.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = busy ? 'none' : 'copy';
  });
  dropzone.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) dropzone.classList.remove('dragging');
  });
  dropzone.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    dropzone.classList.remove('dragging');
    const files = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
    upload(files);
  });

  // ---- Rendering the answer ----

  function showWarnings(warnings) {
    const section = document.getElementById('warnings');
    const list = document.getElementById('warning-list');
    list.replaceChildren(...warnings.map((text) => el('li', { text })));
    document.getElementById('warnings-title').textContent =
      warnings.length === 1 ? '1 warning' : `${warnings.length} warnings`;
    section.hidden = warnings.length === 0;
  }

  function cellText(value) {
    const text = value === undefined || value === null ? '' : String(value);
    return text === '' ? el('span', { className: 'empty', text: '\u2014', 'aria-label': 'not given' }) : text;
  }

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
  }

  function itemCount(zoneData) {
    return Object.values(zoneData).reduce((total, category) => total + (category.items || []).length, 0);
  }

  function renderZoneChoices(prepData) {
    const legend = zoneChoices.querySelector('legend');
    const chosen = new Set(current.zones);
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
    current.zones = chosenZones();
    remember();
    markExcludedZones();
    updateGenerateButton();
  }

  function markExcludedZones() {
    const chosen = new Set(current.zones);
    for (const section of document.querySelectorAll('#prep-list .zone')) {
      const excluded = !chosen.has(section.dataset.zone);
      section.classList.toggle('excluded', excluded);
      section.querySelector('.zone-meta').textContent =
        `${Z.plural(Number(section.dataset.items), 'item', 'items')}${excluded ? ' · not in the report' : ''}`;
    }
  }

  function updateGenerateButton() {
    const none = current.zones.length === 0;
    generateButton.disabled = busy || none || generateButton.dataset.running === 'true';
    generateButton.title = none ? 'Choose at least one zone' : '';
  }

  function renderCategory(name, data) {
    const orders = data.orders || [];
    const items = data.items || [];
    const orderLine = orders.length === 0
      ? 'Orders: none'
      : `Orders: ${orders.map((order) => `#${order.order_no} \u00D7 ${order.guests} guests`).join(', ')}`;
    const rows = items.map((item) =>
      el('tr', {},
        el('td', { className: 'item-name', text: item.name }),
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
    const zones = Object.entries(prepData).map(([zone, zoneData]) => {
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
    if (zones.length === 0) {
      list.replaceChildren(el('p', { className: 'empty-state', text: 'No items to prepare.' }));
    } else {
      list.replaceChildren(...zones);
    }
  }

  function render() {
    const answer = current.answer;
    const prepData = answer.prep_data || {};
    dropzone.classList.add('compact');
    dropTitle.textContent = 'Upload a new day';
    dropText.textContent = 'Drop order PDFs here or click to choose. The new upload replaces the one below.';
    document.getElementById('order-date').textContent = answer.order_date || '\u2014';
    document.getElementById('order-count').textContent = answer.order_count;
    document.getElementById('total-guests').textContent = answer.total_guests;
    const when = new Date(current.uploadedAt);
    const time = Number.isNaN(when.getTime())
      ? ''
      : ` at ${when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}`;
    document.getElementById('uploaded-note').textContent =
      `${Z.plural(current.fileCount, 'file', 'files')} uploaded${time}.`;
    showWarnings(Array.isArray(answer.warnings) ? answer.warnings : []);
    renderOrders(Array.isArray(answer.orders) ? answer.orders : []);
    renderZoneChoices(prepData);
    renderPrepList(prepData);
    markExcludedZones();
    updateGenerateButton();
    results.hidden = false;
  }

  // ---- Report ----

  async function generate() {
    if (generateButton.disabled) return;
    errorBox.clear();
    generateButton.dataset.running = 'true';
    generateButton.disabled = true;
    generateButton.setAttribute('aria-busy', 'true');
    generateLabel.textContent = 'Preparing PDF…';
    try {
      const response = await Z.request('/generate', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ zones: chosenZones() }),
      });
      await Z.downloadResponse(response, REPORT_FALLBACK_NAME);
    } catch (error) {
      errorBox.show(error instanceof Z.RequestError ? error.message : `The report could not be saved: ${error.message}`);
    } finally {
      delete generateButton.dataset.running;
      generateButton.removeAttribute('aria-busy');
      generateLabel.textContent = GENERATE_LABEL;
      updateGenerateButton();
    }
  }

  generateButton.addEventListener('click', generate);

  current = recall();
  if (current) {
    if (!Array.isArray(current.zones)) current.zones = Object.keys(current.answer.prep_data || {});
    render();
  }
})();
