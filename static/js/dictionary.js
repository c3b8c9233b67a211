// The dictionary page: lists every known item with its printed zone and the
// chef's override, sets and resets overrides, exports and imports the file.
'use strict';

(function () {
  const Z = window.Zelvane;
  const el = Z.el;

  const EXPORT_NAME = 'dictionary.json';

  const tableBody = document.querySelector('#dictionary-table tbody');
  const searchInput = document.getElementById('search');
  const overridesOnly = document.getElementById('overrides-only');
  const countLine = document.getElementById('count');
  const emptyState = document.getElementById('empty');
  const errorBox = Z.messageBox(document.getElementById('error'));
  const noticeBox = Z.messageBox(document.getElementById('notice'));

  const zoneDialog = document.getElementById('zone-dialog');
  const zoneForm = document.getElementById('zone-form');
  const zoneTitle = document.getElementById('zone-dialog-title');
  const zoneItem = document.getElementById('zone-item');
  const zoneSelect = document.getElementById('zone-select');
  const zoneOtherField = document.getElementById('zone-other-field');
  const zoneOther = document.getElementById('zone-other');
  const zoneError = document.getElementById('zone-dialog-error');
  const zoneSave = document.getElementById('zone-save');

  const importFile = document.getElementById('import-file');
  const importDialog = document.getElementById('import-dialog');
  const importText = document.getElementById('import-dialog-text');
  const importConfirm = document.getElementById('import-confirm');

  let entries = []; // [{ key, printed, override, seen, effective }] in the dictionary's order
  let sort = { column: 'item', direction: 1 };
  let pendingImport = null;

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  function toEntries(items) {
    return Object.entries(items || {}).map(([key, entry]) => {
      const printed = text(entry && entry.default_zone);
      const override = text(entry && entry.chef_override);
      return {
        key,
        printed,
        override,
        seen: text(entry && entry.last_seen),
        effective: override !== '' ? override : printed,
      };
    });
  }

  async function load() {
    const answer = await Z.requestJson('/dictionary/items');
    entries = toEntries(answer.items);
    render();
  }

  function failureText(error) {
    return error instanceof Z.RequestError ? error.message : `Something went wrong: ${error.message}`;
  }

  function showFailure(error) {
    noticeBox.clear();
    errorBox.show(failureText(error));
  }

  function announce(message) {
    errorBox.clear();
    noticeBox.show(message);
  }

  // ---- Table ----

  const SORT_KEYS = {
    item: (entry) => entry.key,
    printed: (entry) => entry.printed,
    override: (entry) => entry.override,
    seen: (entry) => entry.seen,
    effective: (entry) => entry.effective,
  };

  function visibleEntries() {
    const needle = searchInput.value.trim().toLowerCase();
    const keyOf = SORT_KEYS[sort.column];
    return entries
      .filter((entry) => !overridesOnly.checked || entry.override !== '')
      .filter((entry) => needle === '' ||
        [entry.key, entry.printed, entry.override].some((value) => value.toLowerCase().includes(needle)))
      .sort((a, b) => {
        const first = keyOf(a);
        const second = keyOf(b);
        // Empty values go last whatever the direction.
        if (first === '' || second === '') return (first === '') - (second === '');
        return sort.direction * first.localeCompare(second, undefined, { sensitivity: 'base', numeric: true }) ||
          a.key.localeCompare(b.key);
      });
  }

  function zoneCell(zone, asBadge) {
    if (zone === '') return el('span', { className: 'empty', text: '\u2014', 'aria-label': 'none' });
    return Z.paintZone(el('span', { className: asBadge ? 'zone-badge' : 'zone-text', text: zone }), zone);
  }

  function renderRow(entry) {
    const actions = el('div', { className: 'actions' },
      el('button', {
        type: 'button',
        className: 'button small',
        text: entry.override === '' ? 'Set zone' : 'Change',
        'aria-label': `${entry.override === '' ? 'Set zone for' : 'Change override of'} ${entry.key}`,
        onclick: () => openZoneDialog(entry),
      }),
      entry.override === '' ? null : el('button', {
        type: 'button',
        className: 'button small quiet',
        text: 'Reset',
        'aria-label': `Reset override of ${entry.key}`,
        onclick: () => resetOverride(entry.key),
      }));
    return el('tr', { dataset: { item: entry.key } },
      el('td', { className: 'item-key', text: entry.key }),
      el('td', {}, zoneCell(entry.printed, false)),
      el('td', {}, zoneCell(entry.override, false)),
      el('td', { className: 'nowrap' }, entry.seen === '' ? zoneCell('', false) : entry.seen),
      el('td', {}, zoneCell(entry.effective, true)),
      el('td', {}, actions));
  }

  function render() {
    const shown = visibleEntries();
    tableBody.replaceChildren(...shown.map(renderRow));
    const overrides = entries.filter((entry) => entry.override !== '').length;
    let line = `${Z.plural(entries.length, 'item', 'items')} · ${Z.plural(overrides, 'override', 'overrides')}`;
    if (shown.length !== entries.length) line += ` · showing ${shown.length}`;
    countLine.textContent = line;
    emptyState.hidden = shown.length > 0;
    emptyState.textContent = entries.length === 0
      ? 'The dictionary is empty. Items are added as orders are uploaded, or with “Add override”.'
      : 'No item matches the search.';
    for (const header of document.querySelectorAll('#dictionary-table th[data-sort]')) {
      if (header.dataset.sort === sort.column) {
        header.setAttribute('aria-sort', sort.direction > 0 ? 'ascending' : 'descending');
      } else {
        header.removeAttribute('aria-sort');
      }
    }
  }

  for (const header of document.querySelectorAll('#dictionary-table th[data-sort]')) {
    header.querySelector('button').addEventListener('click', () => {
      const column = header.dataset.sort;
      sort = { column, direction: sort.column === column ? -sort.direction : 1 };
      render();
    });
  }
  searchInput.addEventListener('input', render);
  overridesOnly.addEventListener('change', render);

  // ---- Setting and resetting overrides ----

  function chosenZone() {
    return (zoneSelect.value === '' ? zoneOther.value : zoneSelect.value).trim();
  }

  function syncOtherField() {
    zoneOtherField.hidden = zoneSelect.value !== '';
  }

  function openZoneDialog(entry) {
    zoneError.textContent = '';
    const adding = entry === null;
    zoneTitle.textContent = adding ? 'Add an override' : 'Set the zone of this item';
    zoneItem.value = adding ? '' : entry.key;
    zoneItem.readOnly = !adding;
    const zone = adding ? '' : entry.effective;
    const known = Z.ZONE_ORDER.includes(zone);
    zoneSelect.value = known || zone === '' ? (zone || 'HOT LINE') : '';
    zoneOther.value = known ? '' : zone;
    syncOtherField();
    zoneDialog.showModal();
    (adding ? zoneItem : zoneSelect).focus();
  }

  async function saveOverride(event) {
    event.preventDefault();
    const item = zoneItem.value.trim();
    const zone = chosenZone();
    if (item === '') {
      zoneError.textContent = 'Enter the item name.';
      zoneItem.focus();
      return;
    }
    if (zone === '') {
      zoneError.textContent = 'Enter the zone name.';
      zoneOther.focus();
      return;
    }
    zoneSave.disabled = true;
    try {
      await Z.postJson('/dictionary/update', { item, zone, action: 'override' });
      zoneDialog.close();
      await load();
      announce(`“${item}” now goes to ${zone}.`);
    } catch (error) {
      zoneError.textContent = failureText(error);
    } finally {
      zoneSave.disabled = false;
    }
  }

  async function resetOverride(item) {
    try {
      await Z.postJson('/dictionary/update', { item, action: 'reset' });
      await load();
      const entry = entries.find((candidate) => candidate.key === item);
      const back = entry && entry.effective !== '' ? `; it goes to ${entry.effective} again` : '';
      announce(`Override of “${item}” removed${back}.`);
    } catch (error) {
      showFailure(error);
    }
  }

  zoneSelect.addEventListener('change', () => {
    syncOtherField();
    if (zoneSelect.value === '') zoneOther.focus();
  });
  zoneForm.addEventListener('submit', saveOverride);
  document.getElementById('zone-cancel').addEventListener('click', () => zoneDialog.close());
  document.getElementById('add').addEventListener('click', () => openZoneDialog(null));

  // ---- Export and import ----

  async function exportDictionary() {
    try {
      const response = await Z.request('/dictionary/export');
      const name = await Z.downloadResponse(response, EXPORT_NAME);
      announce(`Dictionary saved as ${name}.`);
    } catch (error) {
      showFailure(error);
    }
  }

  function askImport() {
    const file = importFile.files[0];
    importFile.value = '';
    if (!file) return;
    pendingImport = file;
    importText.textContent =
      `Importing “${file.name}” replaces the whole dictionary: all ${Z.plural(entries.length, 'item', 'items')} ` +
      'and every override now in it. Export first if you may want them back.';
    importDialog.showModal();
    document.getElementById('import-cancel').focus();
  }

  async function importDictionary(event) {
    event.preventDefault();
    const file = pendingImport;
    pendingImport = null;
    importDialog.close();
    if (!file) return;
    const form = new FormData();
    form.append('file', file, file.name);
    importConfirm.disabled = true;
    try {
      await Z.requestJson('/dictionary/import', { method: 'POST', body: form });
      await load();
      announce(`Dictionary imported from “${file.name}”: ${Z.plural(entries.length, 'item', 'items')}.`);
    } catch (error) {
      showFailure(error);
    } finally {
      importConfirm.disabled = false;
    }
  }

  document.getElementById('export').addEventListener('click', exportDictionary);
  document.getElementById('import').addEventListener('click', () => importFile.click());
  importFile.addEventListener('change', askImport);
  document.getElementById('import-form').addEventListener('submit', importDictionary);
  document.getElementById('import-cancel').addEventListener('click', () => {
    pendingImport = null;
    importDialog.close();
  });

  load().catch(showFailure);
})();
