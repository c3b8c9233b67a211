// The dictionary page: lists every known item with its printed zone and the
// chef's override, sets and resets overrides (a reset can be undone), exports
// and imports the file, and says plainly when a change was not saved to disk.
// Each change is noted in the browser so the orders page can mark its prep
// list as outdated.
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
  const warningBox = Z.messageBox(document.getElementById('save-warning'));

  const zoneDialog = document.getElementById('zone-dialog');
  const zoneForm = document.getElementById('zone-form');
  const zoneTitle = document.getElementById('zone-dialog-title');
  const zoneItem = document.getElementById('zone-item');
  const zoneSelect = document.getElementById('zone-select');
  const zoneOtherField = document.getElementById('zone-other-field');
  const zoneOther = document.getElementById('zone-other');
  const zoneError = document.getElementById('zone-dialog-error');
  const zoneSave = document.getElementById('zone-save');
  const zoneSuggestion = document.getElementById('zone-suggestion');
  const zoneUseKnown = document.getElementById('zone-use-known');
  const zoneKeepTyped = document.getElementById('zone-keep-typed');

  const importFile = document.getElementById('import-file');
  const importDialog = document.getElementById('import-dialog');
  const importText = document.getElementById('import-dialog-text');
  const importConfirm = document.getElementById('import-confirm');

  let entries = []; // [{ key, printed, override, seen, effective }] in the dictionary's order
  let sort = { column: 'item', direction: 1 };
  let pendingImport = null;
  let acceptedTyped = null; // a typed zone the chef chose to keep although it resembles a known one
  let unsaved = []; // changes in effect that the server could not save to disk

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

  function showFailure(error, extra) {
    noticeBox.clear();
    errorBox.show(failureText(error), null, extra);
  }

  // The list is drawn anew after each change, which takes the focus with
  // it: it goes back to the item's first action, or to `fallback`.
  function focusItem(item, fallback) {
    const button = tableBody.querySelector(`tr[data-item="${CSS.escape(item)}"] .actions button`);
    (button || fallback).focus();
  }

  // Shows the message and returns its buttons.
  function announce(message, extra) {
    errorBox.clear();
    return noticeBox.show(message, null, extra);
  }

  // The server keeps a change it could not save and says so in "warning";
  // the chef must see that until dismissed, since the change would be lost
  // when Zelvane stops. A later change that saves writes the earlier ones too.
  function noteSaved(answer, change) {
    const warning = answer && typeof answer.warning === 'string' ? answer.warning : '';
    if (warning === '') {
      if (unsaved.length > 0) {
        unsaved = [];
        warningBox.clear();
        return ' The dictionary was saved to disk again, with the changes that were not saved before.';
      }
      return '';
    }
    unsaved.push(change);
    warningBox.show(
      `${unsaved.length === 1 ? 'This change is' : `These ${unsaved.length} changes are`} in effect ` +
      'but not saved to disk:',
      [...unsaved, warning],
      {
        more: 'Zelvane keeps them only until it stops. The next change that saves writes them too; ' +
          'until then, Export keeps a copy of the dictionary.',
      });
    return '';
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
        onclick: () => resetOverride(entry),
      }));
    return el('tr', { dataset: { item: entry.key } },
      el('td', { className: 'item-key', text: entry.key }),
      el('td', { className: 'printed', dataset: { label: 'Printed' } }, zoneCell(entry.printed, false)),
      el('td', { className: 'override', dataset: { label: 'Override' } }, zoneCell(entry.override, false)),
      el('td', { className: 'seen nowrap', dataset: { label: 'Last seen' } },
        entry.seen === '' ? zoneCell('', false) : entry.seen),
      el('td', { className: 'effective' }, zoneCell(entry.effective, true)),
      el('td', { className: 'row-actions' }, actions));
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

  // Zone names compare as exact text, so "Cold line" would make a zone of its
  // own beside COLD LINE. Names that differ from a zone in use only by case,
  // spaces or punctuation are offered back as that zone.
  function looseName(zone) {
    return zone.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
  }

  function resemblingZone(typed) {
    const inUse = [...Z.ZONE_ORDER, ...entries.flatMap((entry) => [entry.printed, entry.override])]
      .filter((zone) => zone !== '');
    if (inUse.includes(typed)) return null;
    return inUse.find((zone) => looseName(zone) === looseName(typed)) || null;
  }

  function hideSuggestion() {
    zoneSuggestion.hidden = true;
  }

  function offerZone(typed, known) {
    document.getElementById('zone-suggestion-text').textContent =
      `“${typed}” is written differently from the zone ${known}. Zone names must match exactly: ` +
      `as typed, the item would go to a zone of its own beside ${known}, on screen and on paper.`;
    zoneUseKnown.textContent = `Use ${known}`;
    zoneUseKnown.onclick = () => {
      if (Z.ZONE_ORDER.includes(known)) {
        zoneSelect.value = known;
        syncOtherField();
      } else {
        zoneOther.value = known;
      }
      hideSuggestion();
      zoneForm.requestSubmit();
    };
    zoneKeepTyped.textContent = `Keep “${typed}”`;
    zoneKeepTyped.onclick = () => {
      acceptedTyped = typed;
      hideSuggestion();
      zoneForm.requestSubmit();
    };
    zoneSuggestion.hidden = false;
    zoneUseKnown.focus();
  }

  function openZoneDialog(entry) {
    zoneError.textContent = '';
    acceptedTyped = null;
    hideSuggestion();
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
    const known = zone === acceptedTyped ? null : resemblingZone(zone);
    if (known !== null) {
      zoneError.textContent = '';
      offerZone(zone, known);
      return;
    }
    zoneSave.disabled = true;
    try {
      const answer = await Z.postJson('/dictionary/update', { item, zone, action: 'override' });
      Z.recordDictionaryChange(Z.itemKey(item), `“${Z.itemKey(item)}” now goes to ${zone}`);
      zoneDialog.close();
      const saved = noteSaved(answer, `“${item}” now goes to ${zone}.`);
      await load();
      announce(`“${item}” now goes to ${zone}.${saved}`);
      focusItem(Z.itemKey(item), document.getElementById('add'));
    } catch (error) {
      zoneError.textContent = failureText(error);
    } finally {
      zoneSave.disabled = false;
    }
  }

  // A reset acts at once and offers to put the override back.
  async function resetOverride(before) {
    const item = before.key;
    try {
      const answer = await Z.postJson('/dictionary/update', { item, action: 'reset' });
      Z.recordDictionaryChange(item, `“${item}”: override removed`);
      const saved = noteSaved(answer, `Override of “${item}” removed.`);
      await load();
      const entry = entries.find((candidate) => candidate.key === item);
      const back = entry && entry.effective !== '' ? `; it goes to ${entry.effective} again` : '';
      // The Undo stands in the message at the top: the focus goes there.
      const [undo] = announce(`Override of “${item}” removed${back}.${saved}`, {
        actions: [{ label: 'Undo', onClick: () => restoreOverride(item, before.override) }],
      });
      undo.focus();
    } catch (error) {
      showFailure(error);
    }
  }

  async function restoreOverride(item, zone) {
    try {
      const answer = await Z.postJson('/dictionary/update', { item, zone, action: 'override' });
      Z.recordDictionaryChange(item, `“${item}” now goes to ${zone}`);
      const saved = noteSaved(answer, `“${item}” now goes to ${zone}.`);
      await load();
      announce(`Override of “${item}” put back: it goes to ${zone}.${saved}`);
      focusItem(item, document.getElementById('add'));
    } catch (error) {
      showFailure(error);
    }
  }

  zoneSelect.addEventListener('change', () => {
    hideSuggestion();
    syncOtherField();
    if (zoneSelect.value === '') zoneOther.focus();
  });
  zoneForm.addEventListener('submit', saveOverride);
  zoneOther.addEventListener('input', hideSuggestion);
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
      const answer = await Z.requestJson('/dictionary/import', { method: 'POST', body: form });
      Z.recordDictionaryChange(null, `Dictionary imported from “${file.name}”`);
      const saved = noteSaved(answer, `Dictionary imported from “${file.name}”.`);
      await load();
      announce(`Dictionary imported from “${file.name}”: ${Z.plural(entries.length, 'item', 'items')}.${saved}`);
    } catch (error) {
      // A refusal leaves the dictionary as it was; without an answer that
      // cannot be told.
      const refused = error instanceof Z.RequestError && error.status >= 400 && error.status < 500;
      showFailure(error, refused ? { more: 'The dictionary was not changed.' } : null);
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
